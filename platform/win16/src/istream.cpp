// The platform's own streams (win16/istream.h).
#include "win16/istream.h"

#include <string.h>

#include <new>

namespace w16 {
namespace {

// A stream over an open file. It borrows the handle: nothing here closes it, so the file stays
// open after the last Release.
class FileStream : public IStream {
 public:
  explicit FileStream(HFILE h) : h_(h) {}
  HRESULT QueryInterface(const void*, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local, since refs_ is gone once the object deletes itself.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // A count that does not fit a LONG is treated as a failed read. A short read is a success, so
    // callers see the end of the file from *read, not from the result.
    LONG n = count > 0x7FFFFFFF ? -1 : _hread(h_, buffer, static_cast<LONG>(count));
    if (read) *read = n < 0 ? 0 : static_cast<ULONG>(n);
    return n < 0 ? E_FAIL : S_OK;
  }
  HRESULT Write(const void* data, ULONG count, ULONG* written) override {
    LONG n = count > 0x7FFFFFFF ? -1 : _hwrite(h_, data, static_cast<LONG>(count));
    ULONG done = n < 0 ? 0 : static_cast<ULONG>(n);
    if (written) *written = done;
    // Any short write reports a full medium, and *written still tells how much went out.
    return done == count ? S_OK : STG_E_MEDIUMFULL;
  }

 private:
  HFILE h_;
  // Starts at 1: the creator holds the first reference and gives it up with Release.
  ULONG refs_ = 1;
};

}  // namespace

// Copies the bytes, so data may go away afterwards. Null data or size 0 gives an empty stream, and
// a failed allocation of the object gives null.
MemoryStream* MemoryStream::create(const void* data, uint32_t size) {
  MemoryStream* s = new (std::nothrow) MemoryStream();
  if (s && data && size) s->bytes_.assign(static_cast<const char*>(data), size);
  return s;
}

HRESULT MemoryStream::QueryInterface(const void*, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MemoryStream::AddRef() { return ++refs_; }

ULONG MemoryStream::Release() {
  ULONG r = --refs_;
  if (r == 0) delete this;
  return r;
}

HRESULT MemoryStream::Read(void* buffer, ULONG count, ULONG* read) {
  // One position serves Read and Write. With 10 bytes and pos_ 8, a request for 5 yields 2; the
  // next yields 0, still with S_OK.
  size_t n = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
  if (n > count) n = count;
  if (n && !buffer) return E_POINTER;
  if (n) memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  if (read) *read = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT MemoryStream::Write(const void* data, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (count && !data) return E_POINTER;
  try {
    // Grows only past the end and otherwise overwrites in place: 10 bytes, pos_ 8 and count 5 give
    // 13. If growing fails, contents and position stay unchanged.
    if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
  } catch (...) {
    return STG_E_MEDIUMFULL;
  }
  if (count) memcpy(&bytes_[pos_], data, count);
  pos_ += count;
  if (written) *written = count;
  return S_OK;
}

IStream* file_stream_create(HFILE file) { return new (std::nothrow) FileStream(file); }

}  // namespace w16
