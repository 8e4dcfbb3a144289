// SPDX-License-Identifier: MIT
// The launch word that the host and the updater share: a build setting, defined beside this
// (launch_word.cpp), above the updater's layers, which take the word as an argument.
#ifndef LAUNCH_WORD_H
#define LAUNCH_WORD_H

extern const char launch_word[];

#endif
