/* finiquito: final settlements of employment contracts, as a C interface.
 *
 * For payroll applications in any language that can call C. A store is one
 * open database; the whole settlement of one employee or of every pending
 * header comes back as a result object:
 *
 *     finiquito_store* s = NULL;
 *     finiquito_result* r = NULL;
 *     if (finiquito_open("payroll.db", &s) != FINIQUITO_OK) { puts(finiquito_errmsg(NULL)); ... }
 *     if (finiquito_settle(s, "1001", NULL, 0, &r) != FINIQUITO_OK) { puts(finiquito_errmsg(s));
 * ... } for (size_t h = 0; h < finiquito_result_header_count(r); ++h) ...   see below
 *     finiquito_result_free(r);
 *     finiquito_close(s);
 *
 * The settlement rules' own entry (finiquito_run) and the policies and
 * lookups work on the store's record buffers, as the payroll system calls
 * them: load the parameters and the queue, set the type and the header, run.
 *
 * Rules:
 * - Every function that does something returns FINIQUITO_OK (0) or an error
 *   code; finiquito_errstr(code) names the code, finiquito_errmsg(store)
 *   gives the text of the store's last failure (finiquito_errmsg(NULL) the
 *   calling thread's last failure, which also covers a failed
 *   finiquito_open). No C++ exception ever leaves these functions. The
 *   accessors of a result object return what they read (NULL or 0 for an
 *   index out of range).
 * - Stores are independent: each owns its own connection and its own record
 *   buffers, queue and globals; a program may open several, on one thread or
 *   on several. A store is used by one thread at a time (it may move from
 *   one thread to another between calls); a call on a store that another
 *   thread is using fails with FINIQUITO_WRONG_THREAD.
 * - Settlement runs on different stores share nothing but the database:
 *   runs of the same database wait for each other (the run lock), on threads
 *   of one process as in several processes; runs of different databases go
 *   side by side. Dry runs, explanations, comparisons and provisions work on
 *   a read-only copy of what they read. The direct calls of the policies and
 *   lookups work on their store's state alone.
 * - Callbacks are called on the thread that made the call, during it. They
 *   may record, show and decide (their return values), and read result
 *   objects; they may not call a function that takes a store (any store):
 *   such a call fails with FINIQUITO_MISUSE.
 * - Results belong to the caller, who frees each with finiquito_result_free;
 *   they do not depend on the store (a result may outlive its store, and be
 *   read on any thread). Texts a result gives are valid until it is freed.
 * - Texts are UTF-8 and NUL-terminated; dates are ISO texts "YYYY-MM-DD".
 * - Texts copied into the caller's buffer get their NUL; a buffer too small
 *   gets the start of the text (whole UTF-8 characters) and
 *   FINIQUITO_TRUNCATED. Where a function takes `size_t* needed`, it is set
 *   (when not NULL) to the size the whole text needs, its NUL included; a
 *   NULL buffer of size 0 only asks for that size.
 */
#ifndef FINIQUITO_H
#define FINIQUITO_H

#include <stddef.h>
#include <stdint.h>

#include "finiquito/export.h"
#include "finiquito/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct finiquito_store finiquito_store;

/* ------------------------------------------------------------------------
 * Status codes, versions
 * ---------------------------------------------------------------------- */

enum {
  FINIQUITO_OK = 0,
  FINIQUITO_ERROR = 1,        /* the operation failed; see finiquito_errmsg() */
  FINIQUITO_BAD_ARGUMENT = 2, /* a null pointer or a value out of range */
  FINIQUITO_NOT_FOUND = 3,    /* no such header, field, table or queue entry */
  FINIQUITO_AMBIGUOUS = 4,    /* several headers match: give the date */
  FINIQUITO_WRONG_THREAD = 5, /* the store is being used by another thread */
  FINIQUITO_CLOSED = 6,       /* kept for programs that test it; no longer returned */
  FINIQUITO_TRUNCATED = 7,    /* the output did not fit the buffer */
  FINIQUITO_MISUSE = 8,       /* a call out of order, or from within a callback */
  FINIQUITO_NO_MEMORY = 9     /* the library ran out of memory */
};

/* The name and meaning of a status code ("not found: ..."), a static text in
 * the language of finiquito_set_language. */
FINIQUITO_API const char* finiquito_errstr(int code);
/* The text of the last failure of `store` ("" when its last call succeeded);
 * with NULL, of the calling thread's last failure. Valid until the next call
 * on that store (or on this thread). */
FINIQUITO_API const char* finiquito_errmsg(finiquito_store* store);

/* The version of the library that is running: "MAJOR.MINOR.PATCH", and as
 * a number MAJOR * 1000000 + MINOR * 1000 + PATCH (FINIQUITO_VERSION and
 * FINIQUITO_VERSION_NUMBER are those the application was built with). */
FINIQUITO_API const char* finiquito_libversion(void);
FINIQUITO_API int finiquito_libversion_number(void);

/* The language of the texts the library writes for a person (its errors,
 * the statements' labels, the texts of finiquito_errstr and
 * finiquito_errmsg): "en", "es", or NULL or "" for the one the
 * environment names (LC_ALL, LC_MESSAGES, LANG), as the command line
 * chooses. For the whole process; English until it is set. The messages of
 * the settlement rules are never translated. */
FINIQUITO_API int finiquito_set_language(const char* language);

/* ------------------------------------------------------------------------
 * Stores
 * ---------------------------------------------------------------------- */

/* A database is a file, or a database on a PostgreSQL server named by its
 * connection string: a URI ("postgresql://clerk@db.example/payroll",
 * "postgresql://" alone for the PG* environment variables) or libpq's
 * keyword form ("host=/run/db dbname=payroll"). Errors name a server
 * database without its password. */
/* Creates a new database with every table; fails when the file exists (on
 * a server: when the database holds the tables already). */
FINIQUITO_API int finiquito_create(const char* path);
/* Opens an existing database (for a server, connects to it). `*out` is NULL
 * when it fails. A store whose server goes away fails its calls with the
 * text; they work again once the server is back. */
FINIQUITO_API int finiquito_open(const char* path, finiquito_store** out);
/* Closes the store and frees the handle (NULL is allowed). Refused with
 * FINIQUITO_MISUSE from a callback, FINIQUITO_WRONG_THREAD while another
 * thread uses it: the store then stays open. */
FINIQUITO_API int finiquito_close(finiquito_store* store);

/* ------------------------------------------------------------------------
 * Callbacks: what a settlement tells the application as it goes
 * ---------------------------------------------------------------------- */

/* Icons of message boxes. */
enum { FINIQUITO_ICON_NONE = 0, FINIQUITO_ICON_INFORMATION = 1, FINIQUITO_ICON_QUESTION = 2 };

/* A modal message box with one OK button: return when the user has seen it.
 * `text` is exactly as the library shows it ("|" is a line break); `caption`
 * is "" when the box has none. finiquito_set_message_handler also gives the
 * employee being settled ("" outside a settlement). */
typedef void (*finiquito_message_fn)(void* user, const char* text, const char* caption, int icon);
typedef void (*finiquito_message_handler)(void* user, const char* employee, const char* text,
                                          const char* caption, int icon);
/* The fatal-error prompt: return non-zero to go on, 0 to stop the run (the
 * call then fails with the text). Without a callback the run stops. */
typedef int (*finiquito_fatal_fn)(void* user, const char* text);

/* A settlement line, once the employee's settlement is complete. Settled
 * employees are committed in batches (every 64 employees or 200 ms, and
 * before the run returns, whether it ends, stops or fails); a run that fails
 * when committing a batch says so in its error, and those employees' lines
 * were not kept. */
typedef enum { FINIQUITO_EARNING = 0, FINIQUITO_DEDUCTION = 1 } finiquito_line_kind;
typedef struct finiquito_line {
  const char* employee;
  const char* date;         /* the header's termination date */
  const char* concept_code; /* as stored, blanks included */
  const char* description;  /* the concept's description, or its code */
  finiquito_line_kind kind; /* a deduction: a concept settled by a loan or deduction policy */
  int marked;               /* non-zero: a line entered by hand, kept by the settlement */
  const char* mark;         /* LQD.Marca of a marked line, "" otherwise */
  double base, amount, rate, quantity;
  const char* note;
} finiquito_line;
/* Lines as finiquito_line (valid during the call): an employee's lines
 * written, then the lines entered by hand that the settlement kept. */
typedef void (*finiquito_line_handler)(void* user, const finiquito_line* line);
/* The older form, the lines written only; numbers as written: base,
 * amount, rate, quantity. */
typedef void (*finiquito_line_fn)(void* user, const char* employee, const char* date,
                                  const char* concept_code, double base, double amount, double rate,
                                  double quantity, const char* note);

/* Progress of a "Global" run: called before the first header with done = 0,
 * then after each header (settled, skipped or refused). */
typedef void (*finiquito_progress_fn)(void* user, long done, long total);
/* Asked between the headers of a "Global" run: return non-zero to stop after
 * the employee just settled (the run then ends normally, each header settled
 * so far complete). Also asked while a run waits for another run or another
 * program writing the same database: non-zero ends the wait with nothing
 * more settled (waiting for another run, the run fails saying so; waiting
 * for another program's write, the run ends as stopped). */
typedef int (*finiquito_stop_fn)(void* user);

/* An employee of a "Global" run whose data is bad (a stored value that is not
 * what its column holds, an amount that is not finite or does not fit its
 * field): the employee was rolled back alone. `table` is "" and `row` 0 when
 * not known; `text` says what is wrong. Return non-zero to go on with the
 * next header, 0 to stop the run (which then fails with the error). Without
 * a callback the run stops. Faults of the machine or the store (a full disk,
 * an I/O error, a failed commit) always stop the run. */
typedef int (*finiquito_error_fn)(void* user, const char* employee, const char* date,
                                  const char* table, int64_t row, const char* text);

/* Each setter replaces the store's callback of its kind (NULL removes it). */
FINIQUITO_API int finiquito_set_message_callback(finiquito_store* store, finiquito_message_fn fn,
                                                 void* user);
FINIQUITO_API int finiquito_set_message_handler(finiquito_store* store,
                                                finiquito_message_handler fn, void* user);
FINIQUITO_API int finiquito_set_fatal_callback(finiquito_store* store, finiquito_fatal_fn fn,
                                               void* user);
FINIQUITO_API int finiquito_set_line_callback(finiquito_store* store, finiquito_line_fn fn,
                                              void* user);
FINIQUITO_API int finiquito_set_line_handler(finiquito_store* store, finiquito_line_handler fn,
                                             void* user);
FINIQUITO_API int finiquito_set_progress_callback(finiquito_store* store, finiquito_progress_fn fn,
                                                  void* user);
FINIQUITO_API int finiquito_set_stop_callback(finiquito_store* store, finiquito_stop_fn fn,
                                              void* user);
FINIQUITO_API int finiquito_set_error_callback(finiquito_store* store, finiquito_error_fn fn,
                                               void* user);

/* ------------------------------------------------------------------------
 * Settling, with results
 * ---------------------------------------------------------------------- */

typedef struct finiquito_result finiquito_result;

enum {
  FINIQUITO_DRY_RUN = 1,      /* everything computed, nothing written */
  FINIQUITO_STOP_ON_ERROR = 2 /* a "Global" run stops at an employee whose data is bad */
};

/* Settles the header of `employee` ("Particular"; `date` may be NULL or ""
 * when the employee has one header), or every pending header ("Global")
 * when `employee` is NULL. `flags`: FINIQUITO_DRY_RUN, FINIQUITO_STOP_ON_ERROR.
 * The result holds what the run committed, also when it stopped on an error
 * (finiquito_result_summary says why); the status is then FINIQUITO_ERROR
 * with the text, and `*out` is still set. A run that cannot start (no such
 * header, a database that cannot be read) sets `*out` to NULL. The header of
 * one employee is found with the store's buffers: they then hold it and the
 * employee's records, as after finiquito_set_header. */
FINIQUITO_API int finiquito_settle(finiquito_store* store, const char* employee, const char* date,
                                   unsigned flags, finiquito_result** out);
/* Settles the employee's header without writing, and records how each line
 * was reached: the result holds the settlement, and its JSON the worksheet
 * (the document `finiquito explain --json` prints). */
FINIQUITO_API int finiquito_explain(finiquito_store* store, const char* employee, const char* date,
                                    finiquito_result** out);
/* What the employee would be paid if the contract ended on each date, for
 * each termination reason (none: the pending header's): one header per
 * settled scenario, in the order dates x reasons; refused scenarios are in
 * the JSON (the document of `finiquito compare --json`). Nothing is written. */
FINIQUITO_API int finiquito_compare(finiquito_store* store, const char* employee,
                                    const char* const* dates, size_t date_count,
                                    const char* const* reasons, size_t reason_count,
                                    finiquito_result** out);
/* The settlement every employee hired on or before `as_of` would get if the
 * contract ended that day, with `reason` (NULL: each pending header's):
 * totals per concept (finiquito_result_total) and in the summary; no lines.
 * Nothing is written. */
FINIQUITO_API int finiquito_provision(finiquito_store* store, const char* as_of, const char* reason,
                                      finiquito_result** out);

FINIQUITO_API void finiquito_result_free(finiquito_result* result);

/* A settled header with its figures. Other fields of the rewritten header
 * (table LQE) are read by name with finiquito_result_header_field. */
typedef struct finiquito_header {
  const char* employee;
  const char* date;     /* termination date */
  const char* name;     /* the employee's name ("" when not on file) */
  const char* document; /* the identity document ("" when none) */
  const char* reason;   /* the termination reason (LQE.Motivo) */
  double earnings, deductions, net;
  size_t line_count; /* its lines, the lines entered by hand last */
} finiquito_header;

/* A message box shown during the run, with the employee being settled. */
typedef struct finiquito_message {
  const char* employee; /* "" outside a settlement */
  const char* text;
  const char* caption;
  int icon;
} finiquito_message;

/* A header that was not settled: refused by the settlement rules
 * (`refused` non-zero, `text` the messages that said why, one a line), or
 * rolled back for its data (`table`, `row` where the bad value is). */
typedef struct finiquito_unsettled {
  const char* employee;
  const char* date;
  int refused;
  const char* table;
  int64_t row;
  const char* text;
} finiquito_unsettled;

typedef struct finiquito_summary {
  long headers_settled, headers_refused, headers_with_errors;
  long lines_written, lines_kept;
  double earnings, deductions, net;
  int dry_run;         /* nothing was written */
  int stopped;         /* stopped early at the caller's request */
  const char* failure; /* why the run stopped before its end ("" when it did not) */
} finiquito_summary;

/* A total of a provision: one per concept. */
typedef struct finiquito_total {
  const char* concept_code;
  const char* description;
  finiquito_line_kind kind;
  long employees, lines;
  double amount;
} finiquito_total;

/* The pointers handed out are the result's, valid until it is freed. */
FINIQUITO_API size_t finiquito_result_header_count(const finiquito_result* result);
FINIQUITO_API const finiquito_header* finiquito_result_header(const finiquito_result* result,
                                                              size_t header);
FINIQUITO_API const finiquito_line* finiquito_result_line(const finiquito_result* result,
                                                          size_t header, size_t line);
FINIQUITO_API size_t finiquito_result_message_count(const finiquito_result* result);
FINIQUITO_API const finiquito_message* finiquito_result_message(const finiquito_result* result,
                                                                size_t message);
FINIQUITO_API size_t finiquito_result_unsettled_count(const finiquito_result* result);
FINIQUITO_API const finiquito_unsettled* finiquito_result_unsettled(const finiquito_result* result,
                                                                    size_t index);
FINIQUITO_API size_t finiquito_result_total_count(const finiquito_result* result);
FINIQUITO_API const finiquito_total* finiquito_result_total(const finiquito_result* result,
                                                            size_t index);
FINIQUITO_API const finiquito_summary* finiquito_result_summary(const finiquito_result* result);
/* A field of a settled header by its name in table LQE ("SalarioBase",
 * "DiasCes", "F_Retiro" ...), as text: numbers in their shortest exact form,
 * dates in ISO form ("" for no date). */
FINIQUITO_API int finiquito_result_header_field(const finiquito_result* result, size_t header,
                                                const char* field, char* out, size_t size,
                                                size_t* needed);
/* The whole result as the command line's --json prints it. */
FINIQUITO_API const char* finiquito_result_json(const finiquito_result* result);

/* ------------------------------------------------------------------------
 * Tables as CSV
 * ---------------------------------------------------------------------- */

enum {
  FINIQUITO_IMPORT_REPLACE = 1, /* empty the table first */
  FINIQUITO_IMPORT_UPDATE = 2   /* rows whose key is stored take the stored row's place */
};
/* Loads a CSV file into a table: every row, or none when any row is bad
 * (the error lists them). `rows` (may be NULL) gets the number loaded. */
FINIQUITO_API int finiquito_import_csv(finiquito_store* store, const char* table, const char* path,
                                       unsigned flags, long* rows);
enum { FINIQUITO_EXPORT_DATES = 1 /* VARCPT: day numbers of date variables as dates */ };
/* Writes a table as CSV to the file `path` (replaced). */
FINIQUITO_API int finiquito_export_csv(finiquito_store* store, const char* table, const char* path,
                                       unsigned flags);

/* ------------------------------------------------------------------------
 * The settlement rules on the store's record buffers
 * ---------------------------------------------------------------------- */

typedef enum {
  FINIQUITO_PARTICULAR = 1,
  FINIQUITO_GLOBAL = 2,
  FINIQUITO_SETTLEMENT_TYPE_MAX_ = 0x7fffffff /* any int may be passed (and refused) */
} finiquito_settlement_type;

/* Loads the parameter records VSY, VLD and PCE from their tables. */
FINIQUITO_API int finiquito_load_parameters(finiquito_store* store);
/* Loads the concept queue from table TAB_C, in Posicion order. */
FINIQUITO_API int finiquito_load_queue(finiquito_store* store);
/* Empties the concept queue, or adds one entry at its end (for applications
 * that build the queue themselves; NULL texts count as ""). */
FINIQUITO_API int finiquito_queue_clear(finiquito_store* store);
FINIQUITO_API int finiquito_queue_add(finiquito_store* store, const char* concept_code,
                                      const char* policy, const char* group_code,
                                      const char* group_value, const char* table);
/* Number of entries of the queue, and fetching entry `position` (from 1) into
 * the queue's entry buffer, which the policies read. */
FINIQUITO_API int finiquito_queue_size(finiquito_store* store, size_t* out);
FINIQUITO_API int finiquito_queue_fetch(finiquito_store* store, size_t position);

/* The settlement type of finiquito_run (GLO.STRING). */
FINIQUITO_API int finiquito_set_type(finiquito_store* store, finiquito_settlement_type type);
/* Reads the settlement header of `employee` into the LQE buffer, ready to be
 * settled and rewritten. `date` (the termination date) may be NULL or "" when
 * the employee has one header; FINIQUITO_AMBIGUOUS when there are several.
 * For direct calls of the policies and lookups it also reads the employee's
 * EMP, TNM, CNM and CTB records into their buffers (a run reads them again). */
FINIQUITO_API int finiquito_set_header(finiquito_store* store, const char* employee,
                                       const char* date);
/* A field of the LQE buffer as text ("SalarioBase", "DiasCes", "F_Retiro" ...):
 * numbers in their shortest exact form, dates in ISO form ("" for no date). */
FINIQUITO_API int finiquito_header_get(finiquito_store* store, const char* field, char* out,
                                       size_t size, size_t* needed);

/* The settlement rules' entry: settles as the type says, the header in the
 * buffer ("Particular") or every pending header ("Global"); the lines go to
 * table LQD and to the line callbacks. FINIQUITO_MISUSE unless the
 * parameters and the queue were loaded (or the queue built), the type set
 * and, for "Particular", a header set. An error, before any employee is
 * settled, when table VSY, VLD or PCE holds no row. */
FINIQUITO_API int finiquito_run(finiquito_store* store);

/* The exported policies, run on the buffers as they stand: a header set (or
 * left by a run), the parameters loaded and a queue entry fetched. */
FINIQUITO_API int finiquito_policy_severance(finiquito_store* store);          /* LD001 */
FINIQUITO_API int finiquito_policy_severance_interest(finiquito_store* store); /* LD002 */
FINIQUITO_API int finiquito_policy_vacation(finiquito_store* store);           /* LD003 */
FINIQUITO_API int finiquito_policy_semester_bonus(finiquito_store* store);     /* LD004 */

/* The shared lookups, on the buffers of a header set (or left by a run). */
/* VARCPTDEF: the value of a concept variable through its levels. */
FINIQUITO_API int finiquito_concept_variable(finiquito_store* store, const char* concept_code,
                                             const char* level_code, const char* level_key,
                                             const char* variable, uint8_t flag, char* out,
                                             size_t size, size_t* needed);
/* HALLARSLRCPT: the salary a concept is paid on (its text result). */
FINIQUITO_API int finiquito_concept_salary(finiquito_store* store, const char* concept_code,
                                           int32_t window_length, const char* mode,
                                           int32_t change_limit, char* out, size_t size,
                                           size_t* needed);
/* CPTO_REL: the concept's salary type and days of pay per period. */
FINIQUITO_API int finiquito_concept_relation(finiquito_store* store, const char* concept_code,
                                             int32_t warn, uint8_t* result);
/* BASELQD: the settlement base of a concept group. */
FINIQUITO_API int finiquito_group_base(finiquito_store* store, const char* concept_code,
                                       const char* group_code);
/* TABLAIMP: whether a range of a range table holds the value. */
FINIQUITO_API int finiquito_range_holds(finiquito_store* store, int32_t value,
                                        const char* table_code, uint8_t* result);
/* TOMARAPE: the absence days that reduce the time served. */
FINIQUITO_API int finiquito_absence_days(finiquito_store* store, int32_t first_day, double factor,
                                         double* result);
/* TOMARMTVRET: the termination-reason switch of the current concept. */
FINIQUITO_API int finiquito_termination_reason(finiquito_store* store, int32_t* result);
/* VEAULTPAG: the vacation days already granted. */
FINIQUITO_API int finiquito_granted_vacation(finiquito_store* store, int32_t* result);

/* Day numbers, as the lookups take them: day 4 is 1801-01-01, 0 is no date. */
FINIQUITO_API int finiquito_day_number(const char* iso_date, int32_t* out);

/* ------------------------------------------------------------------------
 * Older names, kept so that programs written for them still build and run.
 * Define FINIQUITO_NO_DEPRECATED to check that a program no longer uses them.
 * ---------------------------------------------------------------------- */
#ifndef FINIQUITO_NO_DEPRECATED
/* finiquito_errmsg(NULL) */
FINIQUITO_API const char* finiquito_last_error(void);
/* finiquito_libversion() */
FINIQUITO_API const char* finiquito_version(void);
/* finiquito_set_type: "Particular" or "Global" (its first 12 characters
 * count, trailing blanks do not); any other text is FINIQUITO_BAD_ARGUMENT. */
FINIQUITO_API int finiquito_set_settlement_type(finiquito_store* store, const char* type);
/* finiquito_header_get without `needed` */
FINIQUITO_API int finiquito_header_field(finiquito_store* store, const char* field, char* out,
                                         size_t size);
FINIQUITO_API int finiquito_O_DEF(finiquito_store* store); /* finiquito_run */
FINIQUITO_API int finiquito_LD001(finiquito_store* store); /* finiquito_policy_severance */
FINIQUITO_API int finiquito_LD002(finiquito_store* store); /* finiquito_policy_severance_interest */
FINIQUITO_API int finiquito_LD003(finiquito_store* store); /* finiquito_policy_vacation */
FINIQUITO_API int finiquito_LD004(finiquito_store* store); /* finiquito_policy_semester_bonus */
FINIQUITO_API int finiquito_VARCPTDEF(finiquito_store* store, const char* concept_code,
                                      const char* level_code, const char* level_key,
                                      const char* variable, uint8_t flag, char* out, size_t size);
FINIQUITO_API int finiquito_HALLARSLRCPT(finiquito_store* store, const char* concept_code,
                                         int32_t window_length, const char* mode,
                                         int32_t change_limit, char* out, size_t size);
FINIQUITO_API int finiquito_CPTO_REL(finiquito_store* store, const char* concept_code, int32_t warn,
                                     uint8_t* result);
FINIQUITO_API int finiquito_BASELQD(finiquito_store* store, const char* concept_code,
                                    const char* group_code);
FINIQUITO_API int finiquito_TABLAIMP(finiquito_store* store, int32_t value, const char* table_code,
                                     uint8_t* result);
FINIQUITO_API int finiquito_TOMARAPE(finiquito_store* store, int32_t first_day, double factor,
                                     double* result);
FINIQUITO_API int finiquito_TOMARMTVRET(finiquito_store* store, int32_t* result);
FINIQUITO_API int finiquito_VEAULTPAG(finiquito_store* store, int32_t* result);
#endif

#ifdef __cplusplus
}
#endif

#endif /* FINIQUITO_H */
