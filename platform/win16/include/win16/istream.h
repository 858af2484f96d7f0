// A minimal OLE 2 stream: the interface through which the system reads and
// writes a caller's IStream, and two streams of the platform's own (over
// memory and over a DOS file handle).
//
// The interface keeps the COM method order (QueryInterface, AddRef, Release,
// then Read and Write), so that the methods of a fuller stream can follow.
// Read answers S_OK with *read = the bytes copied (fewer only at the end of
// the stream); Write answers S_OK when every byte was written, else an error
// with *written = the bytes that were.  The count pointers may be null.
#pragma once
#include <stdint.h>

#include <string>

#include "win16/types.h"
#include "win16/file.h"

typedef int32_t HRESULT;
typedef uint32_t ULONG;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070L)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

struct IStream {
  // No other interface is offered: E_NOINTERFACE.
  virtual HRESULT QueryInterface(const void* iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;  // the last Release frees the stream
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG count, ULONG* written) = 0;

 protected:
  virtual ~IStream() = default;
};
typedef IStream FAR* LPSTREAM;

namespace w16 {

// A stream over a growable block of memory, starting with a copy of the given
// bytes, positioned at its start; writing overwrites, then extends.  Created
// with one reference.
class MemoryStream : public IStream {
 public:
  static MemoryStream* create(const void* data = nullptr, uint32_t size = 0);
  HRESULT QueryInterface(const void* iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* data, ULONG count, ULONG* written) override;
  const std::string& bytes() const { return bytes_; }  // the whole content

 private:
  MemoryStream() = default;
  std::string bytes_;
  size_t pos_ = 0;
  ULONG refs_ = 1;
};

// A stream over an open DOS file handle (_lread/_lwrite at the handle's
// position); the handle stays the caller's and is not closed.  Created with
// one reference.
IStream* file_stream_create(HFILE file);

}  // namespace w16
