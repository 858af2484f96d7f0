// Password hashing.
#include "engine/catalog/pwhash.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Copying the struct copies a hash in progress, which Hmac::run relies on. Between calls used
// stays in 0..63, the bytes waiting in block, and total counts everything added so far.
struct Sha256 {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64];
  size_t used = 0;
  uint64_t total = 0;

  // Mixes one 64-byte block into h. Words are assembled byte by byte, big-endian, so p needs no
  // alignment and the host's byte order doesn't matter. Sums wrap modulo 2^32, as the algorithm
  // requires.
  void compress(const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; i++) {
      uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that one is
      // overwritten, and e needs d before d becomes c.
      k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
  }
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    total += n;
    while (n) {
      // Takes what still fits in the block: with used 60 and n 10, 4 bytes complete and compress
      // it, then 6 start the next.
      size_t take = 64 - used < n ? 64 - used : n;
      memcpy(block + used, p, take);
      used += take, p += take, n -= take;
      if (used == 64) compress(block), used = 0;
    }
  }
  void finish(uint8_t out[32]) {
    // Read before padding, because add() counts the padding bytes in total as well.
    uint64_t bits = total * 8;
    uint8_t pad = 0x80;
    add(&pad, 1);
    // Zeros run until 8 bytes are left for the length. A 3-byte message has used 4 after the 0x80
    // and gets 52 zeros; if used is 60, 4 zeros close that block and 56 more go into another.
    uint8_t zero = 0;
    while (used != 56) add(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; i++) length[i] = (uint8_t)(bits >> (56 - 8 * i));
    // These 8 bytes bring used to 64, so add() compresses the last block and h is final. The
    // object can't take more data afterwards.
    add(length, 8);
    for (int i = 0; i < 8; i++)
      for (int j = 0; j < 4; j++) out[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
  }
};

// HMAC with the key's two padded blocks prepared once.
struct Hmac {
  // States after the padded key block. run() starts from copies, so a repeated MAC under one key
  // doesn't hash those blocks again.
  Sha256 inner, outer;
  Hmac(const void* key, size_t n) {
    // The zero fill pads a key shorter than 64 bytes; a longer one is replaced by its 32-byte
    // hash.
    uint8_t k[64] = {};
    if (n > 64) pw_sha256(key, n, k);
    else memcpy(k, key, n);
    uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; i++) ipad[i] = (uint8_t)(k[i] ^ 0x36), opad[i] = (uint8_t)(k[i] ^ 0x5c);
    inner.add(ipad, 64);
    outer.add(opad, 64);
    memset(k, 0, sizeof k);
  }
  // The message is fully read before out is written, so both may be the same buffer, as the PBKDF2
  // loop does with u.
  void run(const void* message, size_t n, uint8_t out[32]) const {
    Sha256 i = inner, o = outer;
    i.add(message, n);
    uint8_t mid[32];
    i.finish(mid);
    o.add(mid, 32);
    o.finish(out);
  }
};

// out needs 2 * n + 1 bytes, with the terminator.
void hex(const uint8_t* bytes, size_t n, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; i++) out[2 * i] = digits[bytes[i] >> 4], out[2 * i + 1] = digits[bytes[i] & 15];
  out[2 * n] = 0;
}

// Accepts only the lower-case digits hex() writes: "7f" gives 7 * 16 + 15 = 127. On failure out
// may be partly filled.
int unhex(const char* text, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int v = 0;
    for (int j = 0; j < 2; j++) {
      char c = text[2 * i + j];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return 0;
      v = v * 16 + d;
    }
    out[i] = (uint8_t)v;
  }
  return 1;
}

}  // namespace

extern "C" {

void pw_sha256(const void* data, size_t n, uint8_t out[32]) {
  Sha256 s;
  s.add(data, n);
  s.finish(out);
}

void pw_hmac_sha256(const void* key, size_t key_length, const void* message, size_t n, uint8_t out[32]) {
  Hmac(key, key_length).run(message, n, out);
}

void pw_pbkdf2_sha256(const void* password, size_t password_length, const void* salt, size_t salt_length,
                      uint32_t iterations, uint8_t* out, size_t out_length) {
  // One Hmac serves every iteration, so the password's key blocks are prepared once.
  Hmac mac(password, password_length);
  uint8_t* first = static_cast<uint8_t*>(malloc(salt_length + 4));
  memcpy(first, salt, salt_length);
  // Blocks count from 1 and give 32 bytes each, the last one cut: an out_length of 40 takes 32
  // from block 1 and 8 from block 2.
  for (uint32_t block = 1; out_length; block++) {
    first[salt_length] = (uint8_t)(block >> 24);
    first[salt_length + 1] = (uint8_t)(block >> 16);
    first[salt_length + 2] = (uint8_t)(block >> 8);
    first[salt_length + 3] = (uint8_t)block;
    uint8_t u[32], t[32];
    mac.run(first, salt_length + 4, u);
    memcpy(t, u, 32);
    // Starts at 1 because the run over salt and block number was the first iteration. t gathers
    // the XOR of all the results.
    for (uint32_t i = 1; i < iterations; i++) {
      mac.run(u, 32, u);
      for (int j = 0; j < 32; j++) t[j] ^= u[j];
    }
    size_t take = out_length < 32 ? out_length : 32;
    memcpy(out, t, take);
    out += take, out_length -= take;
  }
  free(first);
}

int16_t pw_random_bytes(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n) {
    // getrandom may deliver fewer bytes than asked, so the loop continues from where it stopped;
    // an interrupted call is repeated.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += got, n -= (size_t)got;
  }
  return 1;
}

// With 10000 iterations the text has 15 + 5 + 1 + 32 + 1 + 64 = 118 characters. snprintf cuts it
// if size is too small.
void pw_hash_with_salt(const char* password, const uint8_t* salt, uint32_t iterations, char* out, size_t size) {
  uint8_t key[PW_KEY_BYTES];
  pw_pbkdf2_sha256(password, strlen(password), salt, PW_SALT_BYTES, iterations, key, sizeof key);
  char salt_hex[2 * PW_SALT_BYTES + 1], key_hex[2 * PW_KEY_BYTES + 1];
  hex(salt, PW_SALT_BYTES, salt_hex);
  hex(key, PW_KEY_BYTES, key_hex);
  snprintf(out, size, "%s%u$%s$%s", PW_HASH_PREFIX, (unsigned)iterations, salt_hex, key_hex);
  memset(key, 0, sizeof key);
  memset(key_hex, 0, sizeof key_hex);
}

int16_t pw_hash_password(const char* password, char* out, size_t size) {
  uint8_t salt[PW_SALT_BYTES];
  if (!pw_random_bytes(salt, sizeof salt)) {
    if (size) out[0] = 0;
    return 0;
  }
  // A null password is hashed as the empty one.
  pw_hash_with_salt(password ? password : "", salt, PW_HASH_ITERATIONS, out, size);
  return 1;
}

int16_t pw_is_hash(const char* stored) { return stored && stored[0] == PW_HASH_MARK; }

int16_t pw_equal(const void* a, const void* b, size_t n) {
  // volatile makes the compiler read each byte, so the loop can't end at the first difference.
  const auto* x = static_cast<const volatile uint8_t*>(a);
  const auto* y = static_cast<const volatile uint8_t*>(b);
  uint8_t diff = 0;
  for (size_t i = 0; i < n; i++) diff |= (uint8_t)(x[i] ^ y[i]);
  return diff == 0;
}

int16_t pw_check(const char* stored, const char* given, int16_t hashed) {
  if (!stored || !given) return 0;
  if (hashed && pw_is_hash(stored)) {
    size_t prefix = strlen(PW_HASH_PREFIX);
    if (strncmp(stored, PW_HASH_PREFIX, prefix)) return 0;
    const char* p = stored + prefix;
    char* end = nullptr;
    unsigned long iterations = strtoul(p, &end, 10);
    // The upper limit bounds the work one stored value can cause; a number too large for strtoul
    // comes back as its maximum and is refused here too.
    if (!end || *end != '$' || iterations == 0 || iterations > 10000000) return 0;
    uint8_t salt[PW_SALT_BYTES];
    // The length, 32 + 1 + 64 = 97, is tested first so that unhex() stays inside the text.
    if (strlen(end + 1) != 2 * PW_SALT_BYTES + 1 + 2 * PW_KEY_BYTES || !unhex(end + 1, salt, sizeof salt)) return 0;
    char again[PW_HASH_TEXT_MAX];
    // The whole text is rebuilt and compared, which also covers the second separator and the key
    // digits. A count written "010000" therefore fails, since it is rebuilt as "10000".
    pw_hash_with_salt(given, salt, (uint32_t)iterations, again, sizeof again);
    size_t n = strlen(stored);
    int16_t ok = strlen(again) == n && pw_equal(again, stored, n);
    memset(again, 0, sizeof again);
    return ok;
  }
  // A password kept in clear: exact bytes, in time set by the longer text.
  size_t a = strlen(stored), b = strlen(given);
  size_t n = a > b ? a : b;
  // Unequal lengths already count as a difference; past its end the shorter text reads as 0.
  uint8_t diff = (uint8_t)(a != b);
  for (size_t i = 0; i < n; i++) {
    uint8_t x = i < a ? (uint8_t)stored[i] : 0, y = i < b ? (uint8_t)given[i] : 0;
    diff |= (uint8_t)(x ^ y);
  }
  return diff == 0;
}

}  // extern "C"
