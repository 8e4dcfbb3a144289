// Whole-file operations: read a file into memory, replace a file's content.
#ifndef RANK_FILE_H
#define RANK_FILE_H

#include <stddef.h>

enum { max_path_size = 260 };  // the platform's path limit, NUL included

// A new zero-filled buffer of the file's size + 1 holding its whole content, or null when
// name is null, the file can't be opened, its size can't be had or is 0xFFFFFFFF bytes or
// more, the buffer can't be allocated, or the file can't be read to its full size. Free it
// with release_text_file.
char *load_text_file(const char *name);
void release_text_file(char *text);

// Replaces the file's content with text (without its NUL). The bytes go to a new file in
// the same folder, which is flushed and then put in the target's place, so the target holds
// either its old bytes or all of the new ones. Returns 1 on success; 0 when name or text is
// null or any step fails, and then the target is untouched and no new file is left.
int save_text_file(const char *name, const char *text);

// The name of the n-th candidate for save_text_file's new file next to target: the target's
// folder followed by "~" and n as four hex digits (n below 0x10000). Returns 0 when that
// would not fit in max_path_size bytes.
int temp_file_name(const char *target, unsigned n, char out[max_path_size]);

#endif
