/*
 * one_row - the floor of a one-item show request: a program that opens the
 * store read-only, reads the one row of a path and says whether it found
 * it, with nothing else (no registry, no checks, no snapshot, no decoding).
 * Linked as the show programs are, so that the two differ only in the work
 * a request does.
 *
 *   ORVO_STORE=FILE one_row PATH
 */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    const char *store = getenv("ORVO_STORE");
    sqlite3 *db = NULL;
    sqlite3_stmt *stmt = NULL;
    if (argc != 2 || !store || sqlite3_open_v2(store, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT type, data FROM items WHERE path = ?1", -1, &stmt, NULL) != SQLITE_OK) {
        fputs("one_row: cannot read the store\n", stderr);
        return 1;
    }
    sqlite3_bind_text(stmt, 1, argv[1], -1, SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    puts(rc == SQLITE_ROW ? "found" : "not found");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : 1;
}
