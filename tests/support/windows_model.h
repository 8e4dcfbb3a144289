// SPDX-License-Identifier: MIT
// A model of what Windows checks and Wine does not, put in front of this test program's own
// calls to the system (its imports, patched before main), through which the file layer runs:
//   - the rights each file handle was opened with: a query or change of its information
//     without the right Windows demands for it is refused with access denied;
//   - names whose deletion is pending: their opens and attribute queries are refused with
//     access denied, as Windows refuses them (Wine says the file exists);
//   - a folder's flush refused with an error a file system may give (87, or an I/O error
//     after a first flush went through);
//   - the final paths of handles: none at all, as a volume without a drive letter or a share
//     with a parent the user can't list gives, or the files of one folder shown under another
//     (UAC virtualization's VirtualStore mirror).
//   - symbolic links (which Wine shows as their targets): a name opened as a reparse point is
//     the link itself, its attributes marked so; the test stands the link in with a file of
//     its own, which a deletion through that handle removes as it would the link;
//   - rights an access list refuses: a file's own (an open asking for any of them is refused
//     with access denied), and a folder that takes no new files (a disc, a read-only share:
//     an open of it to add one, and a new file in it, are refused).
#ifndef WINDOWS_MODEL_H
#define WINDOWS_MODEL_H

#include <windows.h>

#include <map>
#include <set>
#include <string>

struct windows_model {
    std::set<std::string> pending;   // last parts (UTF-8) whose deletion is pending
    bool no_final_path = false;      // no handle has a final path
    std::wstring folder, shown_as;   // files whose final path is under folder show under shown_as
    // A folder's flushes: the first folder_flushes_ok go through, the later ones fail with
    // folder_flush_error (0: all go through).
    unsigned folder_flush_error = 0;
    int folder_flushes_ok = 0;
    std::map<std::string, DWORD> denied;  // last part (UTF-8): the rights its opens are refused
    std::string read_only_folder;         // last part of a folder that takes no new files
    std::set<std::string> links;          // last parts that are symbolic links
    int refused_for_rights = 0;      // calls refused for a right their handle lacks
};

// The model in force (all off but the rights, which are always checked); a test sets what it
// needs and clears it again.
windows_model &model();

// The final path the system gives for a path (its full form, as the file layer's handles see
// it), to build shown_as from.
std::wstring final_path_of(const std::string &path);

#endif
