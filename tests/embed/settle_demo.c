/* A payroll application in C that settles through the installed library:
 * one employee of the demo payroll is settled, a pensioner is refused with
 * the library's message, and the errors come back as statuses and texts.
 *
 *     settle_demo DEMO.db
 *
 * Exit status 0 when everything behaved as expected. */
#include <finiquito/finiquito.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Failed checks are counted rather than ending the program, so one run reports them all; the count
   decides the exit status. */
static int failures = 0;

/* The do/while makes the macro a single statement that takes a semicolon. The message arguments
   are evaluated after the condition, and only on failure, so they show what the checked call wrote
   into its buffers. A format string is required. */
#define CHECK(cond, ...)                                     \
  do {                                                       \
    if (!(cond)) {                                           \
      fprintf(stderr, "FAILED %s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                          \
      fprintf(stderr, " [%s]\n", finiquito_last_error());    \
      ++failures;                                            \
    }                                                        \
  } while (0)

/* Filled by the message and line callbacks through their user pointer. A message longer than 255
   characters is cut by snprintf. */
struct seen {
  int messages;
  char last_message[256];
  int lines;
  double total;
};

struct progress {
  long calls, last_done, total;
  int stop_after;
};

static void on_progress(void* user, long done, long total) {
  struct progress* p = (struct progress*)user;
  ++p->calls;
  p->last_done = done;
  p->total = total;
}

/* Reads what on_progress last stored, so both callbacks must be given the same struct. A
   stop_after of 0 never stops. */
static int should_stop(void* user) {
  struct progress* p = (struct progress*)user;
  return p->stop_after > 0 && p->last_done >= p->stop_after;
}

static void on_message(void* user, const char* text, const char* caption, int icon) {
  struct seen* s = (struct seen*)user;
  ++s->messages;
  snprintf(s->last_message, sizeof s->last_message, "%s", text);
  /* The separator is printed only when there is a caption; the refusals for bad dates, for one,
     have none. */
  printf("message: %s%s%s (icon %d)\n", caption, *caption ? ": " : "", text, icon);
}

static void on_line(void* user, const char* employee, const char* date, const char* concept_code,
                    double base, double amount, double rate, double quantity, const char* note) {
  struct seen* s = (struct seen*)user;
  ++s->lines;
  s->total += amount;
  printf("line: %s %s %-4s base %.2f amount %.0f rate %.2f quantity %.2f %s\n", employee, date,
         concept_code, base, amount, rate, quantity, note);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: settle_demo DEMO.db\n");
    return 2;
  }
  /* The store keeps the addresses of this struct and of progress below, so both must outlive its
     last run; it is closed before main returns. */
  struct seen seen;
  memset(&seen, 0, sizeof seen);
  finiquito_store* store = NULL;

  CHECK(finiquito_open("/nonexistent/payroll.db", &store) == FINIQUITO_ERROR && store == NULL,
        "opening a missing database fails");
  CHECK(strstr(finiquito_last_error(), "does not exist") != NULL, "the error names the problem");

  /* The status is kept because nothing after this can work without a store, unlike the checks that
     merely count. */
  int rc = finiquito_open(argv[1], &store);
  CHECK(rc == FINIQUITO_OK, "open %s", argv[1]);
  if (rc != FINIQUITO_OK) return 1;
  finiquito_set_message_callback(store, on_message, &seen);
  finiquito_set_line_callback(store, on_line, &seen);
  CHECK(finiquito_load_parameters(store) == FINIQUITO_OK, "parameters");
  CHECK(finiquito_load_queue(store) == FINIQUITO_OK, "queue");
  /* Used again below to ask for an entry just past the end of the queue. */
  size_t entries = 0;
  CHECK(finiquito_queue_size(store, &entries) == FINIQUITO_OK && entries > 0,
        "the demo has concepts");

  /* One employee, "Particular". */
  CHECK(finiquito_set_settlement_type(store, "Particular") == FINIQUITO_OK, "type");
  /* The type and the header have to be set before O_DEF, which takes no arguments besides the
     store. The date may be left out, as NULL here or as empty text for 1005 below. */
  CHECK(finiquito_set_header(store, "1001", NULL) == FINIQUITO_OK, "header of 1001");
  CHECK(finiquito_O_DEF(store) == FINIQUITO_OK, "O_DEF");
  CHECK(seen.lines > 0 && seen.total > 0, "1001 is settled with lines (%d lines)", seen.lines);
  char field[64];
  CHECK(finiquito_header_field(store, "SalarioBase", field, sizeof field) == FINIQUITO_OK &&
            atof(field) > 0,
        "the rewritten header has a salary base (%s)", field);
  CHECK(finiquito_header_field(store, "F_Retiro", field, sizeof field) == FINIQUITO_OK &&
            strcmp(field, "2024-06-30") == 0,
        "termination date %s", field);
  CHECK(finiquito_header_field(store, "NoSuchField", field, sizeof field) == FINIQUITO_NOT_FOUND,
        "unknown field");
  /* Room for three characters and the closing null, so 2024-06-30 comes back as 202. */
  char tiny[4];
  CHECK(finiquito_header_field(store, "F_Retiro", tiny, sizeof tiny) == FINIQUITO_TRUNCATED &&
            strcmp(tiny, "202") == 0,
        "a short buffer gets the start of the text");

  /* A lookup on the buffers the run left. */
  char value[32];
  CHECK(finiquito_VARCPTDEF(store, "CES", "No", "No", "Ldf:Dias_Sal_Pro", 0, value, sizeof value) ==
                FINIQUITO_OK &&
            strcmp(value, "360") == 0,
        "concept variable (%s)", value);

  /* A pensioner is refused with the library's message and writes nothing. */
  int lines_before = seen.lines;
  CHECK(finiquito_set_header(store, "1005", "") == FINIQUITO_OK, "header of 1005");
  /* The type is still Particular from the first run. A refusal is not an error: the status is OK
     and the reason arrives through the message callback. */
  CHECK(finiquito_O_DEF(store) == FINIQUITO_OK, "O_DEF for 1005");
  CHECK(strcmp(seen.last_message, "Empleado JUBILADO - No se Liquida") == 0,
        "pensioner message: %s", seen.last_message);
  CHECK(seen.lines == lines_before, "no lines for the pensioner");

  /* Errors come back as statuses, never as a crash. */
  CHECK(finiquito_set_header(store, "NOBODY", NULL) == FINIQUITO_NOT_FOUND, "unknown employee");
  CHECK(strstr(finiquito_last_error(), "NOBODY") != NULL, "the error names the employee");
  /* The date has the right form but is not in the calendar, so it is a bad argument rather than a
     header not found. */
  CHECK(finiquito_set_header(store, "1001", "2024-02-30") == FINIQUITO_BAD_ARGUMENT, "bad date");
  CHECK(finiquito_set_header(store, NULL, NULL) == FINIQUITO_BAD_ARGUMENT, "null employee");
  CHECK(finiquito_queue_fetch(store, entries + 1) == FINIQUITO_NOT_FOUND, "no such queue entry");
  /* Settlement types are compared with their case, so the small p is enough to be refused. */
  CHECK(finiquito_set_settlement_type(store, "particular") == FINIQUITO_BAD_ARGUMENT,
        "an unknown type");
  CHECK(strstr(finiquito_last_error(), "is not a settlement type") != NULL, "the error says why");

  /* A "Global" run reports its progress and stops when asked to. */
  struct progress progress;
  memset(&progress, 0, sizeof progress);
  /* Set after the memset, which would otherwise clear it. */
  progress.stop_after = 1;
  finiquito_set_progress_callback(store, on_progress, &progress);
  finiquito_set_stop_callback(store, should_stop, &progress);
  lines_before = seen.lines;
  CHECK(finiquito_set_settlement_type(store, "Global") == FINIQUITO_OK, "type");
  CHECK(finiquito_O_DEF(store) == FINIQUITO_OK, "O_DEF Global");
  /* The run has 9 headers and ends after the first: the second and last progress call reports 1
     done, which meets stop_after. A requested stop still returns OK. */
  CHECK(progress.total == 9 && progress.last_done == 1 && progress.calls == 2,
        "progress: %ld calls, %ld of %ld", progress.calls, progress.last_done, progress.total);
  CHECK(seen.lines > lines_before, "the first header was settled before the stop");

  finiquito_close(store);
  CHECK(finiquito_O_DEF(NULL) == FINIQUITO_BAD_ARGUMENT, "null store");

  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("settled through the C interface: %d line(s), total %.0f\n", seen.lines, seen.total);
  return 0;
}
