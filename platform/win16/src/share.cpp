// DOS share modes between openers (the rule is in win16/share.h).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // the marker bytes lie beyond 2^32
#endif
#include "win16/share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace w16 {
namespace {

enum : unsigned { kRead = 1, kWrite = 2 };

// Marker bytes, one lock each.
enum Marker : unsigned { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kCompat, kSharing, kMarkers };
constexpr off_t kMarkerBase = INT64_MAX - 64;

struct Mode {
  unsigned access;  // kRead | kWrite
  unsigned deny;    // kRead | kWrite
  bool compat;
};

Mode mode_of(int access, int share) {
  Mode m{};
  switch (access & 3) {
    case 0: m.access = kRead; break;
    case 1: m.access = kWrite; break;
    default: m.access = kRead | kWrite; break;
  }
  switch (share & 0x70) {
    case 0x00: m.compat = true; break;
    case 0x20: m.deny = kWrite; break;
    case 0x30: m.deny = kRead; break;
    case 0x40: m.deny = 0; break;
    default: m.deny = kRead | kWrite; break;  // exclusive, and any unknown mode
  }
  return m;
}

bool conflict(const Mode& a, const Mode& b) {
  if (a.compat != b.compat) return true;
  if (a.compat) return false;
  return (a.access & b.deny) || (b.access & a.deny);
}

// The markers an opener holds (refusing = false), or those whose holders
// refuse it (refusing = true): each condition of the opener pairs the two.
unsigned markers_of(const Mode& m, bool refusing) {
  const struct {
    bool applies;
    Marker own, refused_by;
  } rules[] = {
      {(m.access & kRead) != 0, kHasRead, kDeniesRead},
      {(m.access & kWrite) != 0, kHasWrite, kDeniesWrite},
      {(m.deny & kRead) != 0, kDeniesRead, kHasRead},
      {(m.deny & kWrite) != 0, kDeniesWrite, kHasWrite},
      {m.compat, kCompat, kSharing},
      {!m.compat, kSharing, kCompat},
  };
  unsigned s = 0;
  for (const auto& r : rules)
    if (r.applies) s |= 1u << (refusing ? r.refused_by : r.own);
  return s;
}

bool lock_marker(int fd, unsigned k, short type, int cmd, short* found = nullptr) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + k;
  fl.l_len = 1;
  fl.l_pid = 0;
  if (fcntl(fd, cmd, &fl) != 0) return false;
  if (found) *found = fl.l_type;
  return true;
}

void unlock_markers(int fd, unsigned set) {
  for (unsigned k = 0; k < kMarkers; ++k)
    if (set & (1u << k)) lock_marker(fd, k, F_UNLCK, F_OFD_SETLK);
}

struct Opener {
  uint32_t id;
  Mode mode;
};

struct ShareTable {
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<Opener>> files;
  uint32_t next_id = 1;
};

ShareTable& table() {
  static ShareTable t;
  return t;
}

// Cross-process part: takes the opener's marker locks, then looks for locks
// of others on the markers that refuse it.  Setting before looking means two
// racing openers may both be refused, never both admitted.  False on a
// conflict; a descriptor that cannot hold the locks passes with none.
bool take_markers(int fd, const Mode& m, unsigned* held) {
  *held = 0;
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || (fl & O_ACCMODE) == O_WRONLY) return true;
  unsigned own = markers_of(m, false);
  for (unsigned k = 0; k < kMarkers; ++k) {
    if (!(own & (1u << k))) continue;
    if (!lock_marker(fd, k, F_RDLCK, F_OFD_SETLK)) {
      unlock_markers(fd, *held);
      *held = 0;
      return true;  // no such locks here: in-process check only
    }
    *held |= 1u << k;
  }
  unsigned refusing = markers_of(m, true);
  for (unsigned k = 0; k < kMarkers; ++k) {
    if (!(refusing & (1u << k))) continue;
    short found = F_UNLCK;
    if (lock_marker(fd, k, F_WRLCK, F_OFD_GETLK, &found) && found != F_UNLCK) {
      unlock_markers(fd, *held);
      *held = 0;
      return false;
    }
  }
  return true;
}

}  // namespace

bool share_open(int fd, int access, int share, ShareTicket* ticket, int* dos_error) {
  int dummy;
  if (!dos_error) dos_error = &dummy;
  *dos_error = 0;
  if (!ticket) {
    *dos_error = kDosAccessDenied;
    return false;
  }
  *ticket = ShareTicket{};
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *dos_error = kDosAccessDenied;
    return false;
  }
  Mode m = mode_of(access, share);
  ShareTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  auto it = t.files.find(key);
  if (it != t.files.end()) {
    for (const Opener& o : it->second) {
      if (conflict(o.mode, m)) {
        *dos_error = kDosSharingViolation;
        return false;
      }
    }
  }
  unsigned held = 0;
  if (!take_markers(fd, m, &held)) {
    *dos_error = kDosSharingViolation;
    return false;
  }
  uint32_t id = t.next_id++;
  if (t.next_id == 0) t.next_id = 1;
  t.files[key].push_back(Opener{id, m});
  ticket->fd = fd;
  ticket->dev = key.first;
  ticket->ino = key.second;
  ticket->id = id;
  ticket->locks = held;
  return true;
}

void share_close(ShareTicket* ticket) {
  if (!ticket || ticket->id == 0) return;
  ShareTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.files.find(std::make_pair(ticket->dev, ticket->ino));
  if (it != t.files.end()) {
    auto& v = it->second;
    for (auto o = v.begin(); o != v.end(); ++o) {
      if (o->id == ticket->id) {
        v.erase(o);
        break;
      }
    }
    if (v.empty()) t.files.erase(it);
  }
  if (ticket->locks && ticket->fd >= 0) unlock_markers(ticket->fd, ticket->locks);
  *ticket = ShareTicket{};
}

}  // namespace w16
