/* finiquito: final settlements of employment contracts, as a C interface.
 *
 * For payroll applications in any language that can call C. A session is
 * one open database on the calling thread:
 *
 *     finiquito_store* s = NULL;
 *     if (finiquito_open("payroll.db", &s) != FINIQUITO_OK) { puts(finiquito_last_error()); ... }
 *     finiquito_set_message_callback(s, show_message, my_window);
 *     finiquito_load_parameters(s);               VSY, VLD and PCE
 *     finiquito_load_queue(s);                    the concept queue from table TAB_C
 *     finiquito_set_settlement_type(s, "Particular");
 *     finiquito_set_header(s, "1001", "2024-06-30");
 *     finiquito_O_DEF(s);                         settles; lines are in table LQD
 *     finiquito_close(s);
 *
 * Rules:
 * - Every function returns FINIQUITO_OK (0) or an error code; the text of the
 *   last error of the calling thread is finiquito_last_error(). No C++
 *   exception ever leaves these functions.
 * - A store belongs to the thread that opened it and is used only on that
 *   thread. A thread has one open store at a time: opening another closes the
 *   first (its handle then answers FINIQUITO_CLOSED).
 * - Settlement runs on different threads of the process, each on its own
 *   store, share nothing but the database file: runs of different databases
 *   go side by side; runs of the same database wait for each other (the run
 *   lock), as runs of several processes do.
 * - Texts are UTF-8 and NUL-terminated; dates are ISO texts "YYYY-MM-DD".
 * - Output texts are copied into the caller's buffer with their NUL; a buffer
 *   too small gets the start of the text (whole UTF-8 characters) and
 *   FINIQUITO_TRUNCATED.
 */
#ifndef FINIQUITO_H
#define FINIQUITO_H

#include <stddef.h>
#include <stdint.h>

#include "finiquito/version.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FINIQUITO_OK = 0,
  FINIQUITO_ERROR = 1,        /* the operation failed; see finiquito_last_error() */
  FINIQUITO_BAD_ARGUMENT = 2, /* a null pointer or a value out of range */
  FINIQUITO_NOT_FOUND = 3,    /* no such header, field or queue entry */
  FINIQUITO_AMBIGUOUS = 4,    /* several headers match: give the date */
  FINIQUITO_WRONG_THREAD = 5, /* the store was opened on another thread */
  FINIQUITO_CLOSED = 6,       /* the store was closed (or replaced on its thread) */
  FINIQUITO_TRUNCATED = 7     /* the output did not fit the buffer */
};

/* Icons of message boxes. */
enum { FINIQUITO_ICON_NONE = 0, FINIQUITO_ICON_INFORMATION = 1, FINIQUITO_ICON_QUESTION = 2 };

typedef struct finiquito_store finiquito_store;

/* A modal message box with one OK button: return when the user has seen it.
 * `text` is exactly as the library shows it ("|" is a line break); `caption`
 * is "" when the box has none. */
typedef void (*finiquito_message_fn)(void* user, const char* text, const char* caption, int icon);
/* The fatal-error prompt: return non-zero to go on, 0 to stop the run (the
 * call then fails with the text). Without a callback the run stops. */
typedef int (*finiquito_fatal_fn)(void* user, const char* text);
/* A settlement line written by a settled header, once the employee's
 * settlement is complete. Settled employees are committed in batches (every
 * 64 employees or 200 ms, and before finiquito_O_DEF returns, whether it
 * ends, stops or fails); a run that fails when committing a batch says so
 * in its error, and those employees' lines were not kept. Numbers as written: base, amount, rate, quantity. */
typedef void (*finiquito_line_fn)(void* user, const char* employee, const char* date, const char* concept_code,
                                  double base, double amount, double rate, double quantity, const char* note);

/* Progress of a "Global" run: called before the first header with done = 0,
 * then after each header (settled, skipped or refused). */
typedef void (*finiquito_progress_fn)(void* user, long done, long total);
/* Asked between the headers of a "Global" run: return non-zero to stop after
 * the employee just settled (the run then ends normally, each header settled
 * so far complete). Also asked while a run waits for another run or another
 * program writing the same database: non-zero ends the wait with nothing
 * more settled (waiting for another run, finiquito_O_DEF fails saying so;
 * waiting for another program's write, the run ends as stopped). */
typedef int (*finiquito_stop_fn)(void* user);

/* An employee of a "Global" run whose data is bad (a stored value that is not
 * what its column holds, an amount that is not finite or does not fit its
 * field): the employee was rolled back alone. `table` is "" and `row` 0 when
 * not known; `text` says what is wrong. Return non-zero to go on with the
 * next header, 0 to stop the run (finiquito_O_DEF then fails with the
 * error). Without a callback the run stops. Faults of the machine or the
 * store (a full disk, an I/O error, a failed commit) always stop the run. */
typedef int (*finiquito_error_fn)(void* user, const char* employee, const char* date, const char* table,
                                  int64_t row, const char* text);

/* The text of the calling thread's last error ("" when none). Valid until the
 * next call on this thread. */
const char* finiquito_last_error(void);

/* The version of the library that is running, "MAJOR.MINOR.PATCH"
 * (FINIQUITO_VERSION is the one the application was built with). */
const char* finiquito_version(void);

/* Creates a new database with every table; fails when the file exists. */
int finiquito_create(const char* path);
/* Opens an existing database on the calling thread. */
int finiquito_open(const char* path, finiquito_store** out);
/* Closes the store and frees the handle (NULL is allowed). */
void finiquito_close(finiquito_store* store);

void finiquito_set_message_callback(finiquito_store* store, finiquito_message_fn fn, void* user);
void finiquito_set_fatal_callback(finiquito_store* store, finiquito_fatal_fn fn, void* user);
void finiquito_set_line_callback(finiquito_store* store, finiquito_line_fn fn, void* user);
void finiquito_set_progress_callback(finiquito_store* store, finiquito_progress_fn fn, void* user);
void finiquito_set_stop_callback(finiquito_store* store, finiquito_stop_fn fn, void* user);
void finiquito_set_error_callback(finiquito_store* store, finiquito_error_fn fn, void* user);

/* GLO:STRING: "Particular" or "Global" (its first 12 characters count). */
int finiquito_set_settlement_type(finiquito_store* store, const char* type);
/* Reads the settlement header of `employee` into the LQE buffer, ready to be
 * settled and rewritten. `date` (the termination date) may be NULL or "" when
 * the employee has one header; FINIQUITO_AMBIGUOUS when there are several.
 * For direct calls of the policies and lookups it also reads the employee's
 * EMP, TNM, CNM and CTB records into their buffers (O_DEF reads them again). */
int finiquito_set_header(finiquito_store* store, const char* employee, const char* date);
/* A field of the LQE buffer as text ("SalarioBase", "DiasCes", "F_Retiro" ...):
 * numbers in their shortest exact form, dates in ISO form ("" for no date). */
int finiquito_header_field(finiquito_store* store, const char* field, char* out, size_t size);

/* Loads the parameter records VSY, VLD and PCE from their tables. */
int finiquito_load_parameters(finiquito_store* store);
/* Loads the concept queue from table TAB_C, in Posicion order. */
int finiquito_load_queue(finiquito_store* store);
/* Empties the concept queue, or adds one entry at its end (for applications
 * that build the queue themselves; NULL texts count as ""). */
int finiquito_queue_clear(finiquito_store* store);
int finiquito_queue_add(finiquito_store* store, const char* concept_code, const char* policy, const char* group_code,
                        const char* group_value, const char* table);
/* Number of entries of the queue, and fetching entry `position` (from 1) into
 * the queue's entry buffer, which the policies read. */
int finiquito_queue_size(finiquito_store* store, size_t* out);
int finiquito_queue_fetch(finiquito_store* store, size_t position);

/* The main entry: settles as the settlement type says. An error, before any
 * employee is settled, when table VSY, VLD or PCE holds no row. */
int finiquito_O_DEF(finiquito_store* store);

/* The exported policies, run on the buffers as they stand (the current queue
 * entry and the employee's records). */
int finiquito_LD001(finiquito_store* store);
int finiquito_LD002(finiquito_store* store);
int finiquito_LD003(finiquito_store* store);
int finiquito_LD004(finiquito_store* store);

/* The shared lookups. */
int finiquito_VARCPTDEF(finiquito_store* store, const char* concept_code, const char* level_code, const char* level_key,
                        const char* variable, uint8_t flag, char* out, size_t size);
int finiquito_HALLARSLRCPT(finiquito_store* store, const char* concept_code, int32_t window_length, const char* mode,
                           int32_t change_limit, char* out, size_t size);
int finiquito_CPTO_REL(finiquito_store* store, const char* concept_code, int32_t warn, uint8_t* result);
int finiquito_BASELQD(finiquito_store* store, const char* concept_code, const char* group_code);
int finiquito_TABLAIMP(finiquito_store* store, int32_t value, const char* table_code, uint8_t* result);
int finiquito_TOMARAPE(finiquito_store* store, int32_t first_day, double factor, double* result);
int finiquito_TOMARMTVRET(finiquito_store* store, int32_t* result);
int finiquito_VEAULTPAG(finiquito_store* store, int32_t* result);

/* Day numbers, as the lookups take them: day 4 is 1801-01-01, 0 is no date. */
int finiquito_day_number(const char* iso_date, int32_t* out);

#ifdef __cplusplus
}
#endif

#endif /* FINIQUITO_H */
