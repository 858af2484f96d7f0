// Password hashing: how the user table keeps a password.
//
// A stored password is a salted PBKDF2-HMAC-SHA-256 hash, written as the
// text
//     "\x7F" "pbkdf2-sha256$" <iterations> "$" <salt, 32 hex digits> "$"
//     <derived key, 64 hex digits>
// (at most 128 characters).  The leading byte 0x7F marks a hash: no clear
// password can begin with it (the password of a login and of GRANT is text
// a client types; a 0x7F in it is refused).  A stored value without the
// mark is a password kept in clear by an older database and is compared as
// it stands.  The salt is 16 bytes from the system's random source.
//
// The database says that its passwords are hashed by the option row of
// user 0 named PW_HASH_OPTION in the option table (system table 12), with
// the scheme PW_HASH_SCHEME as its setting: the builder writes it, so a
// hashed value in a database without it is treated as a clear text.
//
// Comparisons are exact and take the same time whatever the bytes; no
// password, hash or salt is ever put in a message, a status or a log line.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PW_HASH_MARK '\x7F'
#define PW_HASH_PREFIX "\x7F" "pbkdf2-sha256$"
#define PW_HASH_ITERATIONS 10000
#define PW_SALT_BYTES 16
#define PW_KEY_BYTES 32
#define PW_HASH_TEXT_MAX 129
#define PW_HASH_OPTION "Password_hash"
#define PW_HASH_SCHEME "PBKDF2-SHA256"

// SHA-256 of n bytes into 32 bytes.
void pw_sha256(const void* data, size_t n, uint8_t out[32]);
// HMAC-SHA-256 of the message under the key.
void pw_hmac_sha256(const void* key, size_t key_length, const void* message, size_t n, uint8_t out[32]);
// PBKDF2 with HMAC-SHA-256: out_length bytes derived from the password and
// salt with the iteration count.
void pw_pbkdf2_sha256(const void* password, size_t password_length, const void* salt, size_t salt_length,
                      uint32_t iterations, uint8_t* out, size_t out_length);
// n bytes from the system's random source; 0 when it fails.
int16_t pw_random_bytes(void* out, size_t n);
// The stored text of the password with a new salt; 0 when no salt could be
// taken (the buffer is then emptied).
int16_t pw_hash_password(const char* password, char* out, size_t size);
// The stored text of the password with the given salt and count.
void pw_hash_with_salt(const char* password, const uint8_t* salt, uint32_t iterations, char* out, size_t size);
// 1 when the stored value is a hash (it carries the mark).
int16_t pw_is_hash(const char* stored);
// 1 when the given password matches the stored value (a hash, or a clear
// text when hashed is 0 or the value carries no mark); constant time.
int16_t pw_check(const char* stored, const char* given, int16_t hashed);
// Equality of two byte strings of length n in time that depends on n only.
int16_t pw_equal(const void* a, const void* b, size_t n);

#ifdef __cplusplus
}
#endif
