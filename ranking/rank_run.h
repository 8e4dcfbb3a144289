// One ranking update, from the command text to the two files.
#ifndef RANK_RUN_H
#define RANK_RUN_H

// The launch word that the host and the updater share (a build setting).
extern const char launch_word[];

enum run_result {
    run_wrote_nothing,  // nothing written: bad command, missing or unreadable file, no header
    run_list_failed,  // the ranking file could not be replaced; the rank file was not written
    run_rank_failed,  // the ranking file was replaced, the rank file could not be
    run_done          // both files replaced
};

// Checks word, loads the named ranking file, merges, then replaces the ranking file with the
// ten lines and, only once that succeeded, the rank file (the name plus ".sys") with the
// place won. A name over 255 bytes ends the run.
run_result run_ranking(const char *command_text, const char *word);

#endif
