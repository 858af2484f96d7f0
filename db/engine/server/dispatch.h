// Request dispatch and worker tasks: every request block that reaches the
// request window goes through here.  The main task answers at once the
// kinds that need no statement work (connect, disconnect, find, re-address,
// engine stop, name test, stop query, engine information, no-operations,
// collation reload, start and stop database); every other request is bound
// to its connection, queued, and handed to an idle worker task, which runs
// it with that connection current and sends it back finished; the main task
// then fills the client's Sqlca and the request window posts the reply.
//
// Queues: request_queue (connections whose request waits for a worker,
// first in, first out) and cancelled_queue (queued requests cancelled before
// a worker took them; answered with 40W02 by the main task).  Idle workers
// are kept as a stack (the last one idle is the first reused).
//
// Who may ask (the request window tells the dispatch which task posted the
// message, req_source_task):
// - a request whose reply window (REQ_WORD_REPLY_WINDOW) is not a window of
//   the posting task is not run: it gets 08W50 (SQLCODE -311) in its Sqlca,
//   posted back to the posting task itself (window 0);
// - a request is served only on a connection whose client identity is the
//   request's (REQ_WORD_CLIENT_ID1-2; else 08003);
// - a cancel by bare handle acts only on a connection of the posting task;
//   re-address only to a window of the posting task (else 08W50);
// - stop engine with force (REQ_WORD_FORCE non-zero), stop query mode 3 and
//   collation reload need the request's connection to be the posting task's
//   and its effective user DBA (else 42501), and so does engine information
//   item 3, the database file's name (its handler checks); start and stop
//   database the same under database_control_mode 0 (1: nobody, 08W29; 2
//   (-gd all): everyone);
// - backup: every mode needs DBA authority, and every mode after the
//   beginning the connection that began the backup (else 42501).
//
// Worker settings, read when the workers are made (at the first database
// start after sched_start) and clamped there: Thread_count below 1 gives 8,
// above 10 gives 10 (one worker when the database was started with -b);
// the worker stack is 3 x Thread_stack configured bytes within
// REQ_WORKER_STACK_MIN..REQ_WORKER_STACK_MAX; the time slice is
// 1000 / Thread_swaps ms with Thread_swaps within 1..1000.  The -gn and
// -gs switches replace the options' values when given.
//
// Statuses: 07W02 (-130) unknown kind; 08003 (-101) no connection of that
// handle for the client; 40000 (-300) "double request"; 40W02 (-302) a
// queued request cancelled; 08W28 (-76) a kind that needs a running
// database while none runs; 08W06 (-109) stop with clients connected;
// 08W29 (-75) start/stop not allowed; 08W10 (-83) no file or no such
// database; 08W14 (-87) stop database without a name; 08W30 (-74) the
// database is starting; 08W25 (-79) bad start switches; 08W26 (-78) no
// database name; 08W27 (-77) a database of that name runs; 08W09 (-82) the
// file can not be started; 08W22 (-97) its page size is too large for the
// engine's; 08W16 (-89) stop query mode 1; backup: 08003, 42501, WB002
// (-241), WB003 (-242), 08W17 (-107), 02000.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct TaskRecord;

#define REQ_STATUS_UNKNOWN_KIND STATUS(0x7002, 0x001E)      // 07W02
#define REQ_STATUS_NO_CONNECTION STATUS(0x0003, 0x0020)     // 08003
#define REQ_STATUS_DOUBLE STATUS(0, 0x0400)                 // 40000
#define REQ_STATUS_CANCELLED STATUS(0x7002, 0x0402)         // 40W02
#define REQ_STATUS_NO_DATABASE STATUS(0x7088, 0x0022)       // 08W28
#define REQ_STATUS_IN_USE STATUS(0x7006, 0x0022)            // 08W06
#define REQ_STATUS_NOT_ALLOWED STATUS(0x7089, 0x0022)       // 08W29
#define REQ_STATUS_NOT_FOUND STATUS(0x7040, 0x0022)         // 08W10
#define REQ_STATUS_NO_NAME STATUS(0x7044, 0x0022)           // 08W14
#define REQ_STATUS_STARTING STATUS(0x70C0, 0x0022)          // 08W30
#define REQ_STATUS_BAD_SWITCHES STATUS(0x7085, 0x0022)      // 08W25
#define REQ_STATUS_BAD_NAME STATUS(0x7086, 0x0022)          // 08W26
#define REQ_STATUS_RUNNING STATUS(0x7087, 0x0022)           // 08W27
#define REQ_STATUS_START_FAILED STATUS(0x7009, 0x0022)      // 08W09
#define REQ_STATUS_PAGE_SIZE STATUS(0x7082, 0x0022)         // 08W22
#define REQ_STATUS_QUERY_MODE STATUS(0x7046, 0x0022)        // 08W16
#define REQ_STATUS_NOT_DBA STATUS(0x5001, 0x0408)           // 42501
#define REQ_STATUS_BACKUP_FAILED STATUS(0x0002, 0x2748)     // WB002
#define REQ_STATUS_BACKUP_UNCOMMITTED STATUS(0x0003, 0x2748)// WB003
#define REQ_STATUS_WRONG_TASK STATUS(0x7140, 0x0022)        // 08W50

#define REQ_WORKERS_DEFAULT 8
#define REQ_WORKERS_MAX 10
#define REQ_WORKER_STACK_MIN 3000
#define REQ_WORKER_STACK_MAX 6000
#define REQ_SWAPS_MAX 1000

// The task that posted the DBREQUEST being received (set by the request
// window before each request; the engine's own task for its poll).
extern HTASK req_source_task;
// The number of databases that are up is running_databases (dbstart.h).

// ---- The main task ------------------------------------------------------------
// The block to reply to, null (nothing to answer), or 0xFFFFFFFF (idle, no
// reply); a block whose segment word is 0 is the cancel form (no reply).
uint32_t req_entry(uint32_t block);
uint32_t req_dispatch(uint32_t block);
// The bound connection (the system connection when binding failed; its
// status tells why).
struct Connection* req_bind_connection(uint32_t block);
void req_finish(struct Connection* conn);
// Requests queued or running: workers - idle workers - lock waiters +
// queued.
int16_t sched_busy_count(void);
// 1 when a request of the connection was cancelled (running: event 0x04 to
// its worker; queued: moved to the cancelled queue), 0 when it had none.
int16_t sched_cancel_request(struct Connection* conn);
// Cancels the requests of the database's connections (all = 1: of every
// database): the number of connections that had one.
int16_t sched_cancel_database_requests(uint8_t db_number, int16_t all);
// Repeats the cancel, answering the requests that end meanwhile, until no
// connection of the database (all: of any) has a request.  Main task only;
// nothing without workers.
void sched_cancel_and_wait(uint8_t db_number, int16_t all);

// ---- Workers ------------------------------------------------------------------
void worker_dispatch(uint32_t block);
void worker_task_body(uint32_t argument);
void idle_task_body(uint32_t argument);
// The worker switch hooks.
uint32_t conn_leave_hook(void);
void conn_enter_hook(uint32_t conn);
// Queues made empty, the main task remembered and moved to class 4.
void sched_start(void);
// Once after sched_start, at the end of the first database start: the
// checkpoint timer, the idle task and the workers.
void sched_start_background(void);
void worker_create_all(void);
// The clamped settings (see above).
int16_t req_worker_count_wanted(void);
uint16_t req_worker_stack_size(void);
uint16_t req_worker_swaps(void);
// The workers, the timer and the idle task ended and the dispatch state
// forgotten (the engine's end, so that it can start again in the process).
void req_dispatch_end(void);
// A test hook: called on the worker before the handler of every request;
// a nonzero answer means the hook answered it (the handler is not run).
// Null: none.
typedef int16_t (*ReqWorkerHook)(uint32_t block);
void req_set_worker_hook(ReqWorkerHook hook);
// Workers made and idle now (tests).
int16_t req_idle_worker_count(void);
struct TaskRecord* req_worker(int16_t n);

// ---- Main-task kinds ------------------------------------------------------------
void req_stop_engine(uint32_t block);
void req_auto_stop_check(uint32_t block);
int16_t req_database_request_allowed(uint32_t block);
Status req_start_database(const char* name, const char* file, const char* switches, const char* auto_stop);
void req_query_engine_state(uint32_t mode_pointer);
// The backup request (REQ_KIND_BACKUP, on a worker).
void req_backup(uint32_t block);

#ifdef __cplusplus
}
#endif
