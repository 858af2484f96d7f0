// File error numbers: the codes the database file layer (storage/dbheader.h)
// stores in a status, and the language module turns into texts.
#pragma once

// Below 35536 a status holds the run-time library's own error number, or one
// of the three small numbers of the file layer.
#define FILE_ERR_NO_NAME 1          // a slot has no file name to open
#define FILE_ERR_EXISTS 6           // a file to be made new already exists
#define FILE_ERR_NOT_REGULAR 22     // a name exists but is not a regular file
#define FILE_ERR_BAD_HEADER 35536   // short header, wrong own id, bad signature,
                                    // bad page size; an unresolvable file name
#define FILE_ERR_VERSION 35537      // format version outside 6..10
#define FILE_ERR_WRITE_DATE 35538   // database file changed since its write file
#define FILE_ERR_35539 35539        // (not raised by the storage engine)
#define FILE_ERR_NO_SLOT 35540      // no such file slot; no transaction log
#define FILE_ERR_STAMP 35541        // a file of another database
#define FILE_ERR_WRITE_BASE 35542   // the write file's database file fails to open
#define FILE_ERR_LOG_STAMP 35543    // a log of another database or generation
#define FILE_ERR_LOG_RECORD 35544   // bad records in the transaction log
#define FILE_ERR_LOG_RECORD2 35545
#define FILE_ERR_COMPRESSED 35546   // a compressed image opened for writing
#define FILE_ERR_35547 35547        // (not raised by the storage engine)
