// SPDX-License-Identifier: MIT
// The names of the steps, made from the one list of primitives; nothing else here.
#include "file_api.h"

#define FILE_STEP_NAME(result, name, params) #name,
static const char *const step_names[] = {"none", FILE_PRIMITIVES(FILE_STEP_NAME)};
#undef FILE_STEP_NAME
static_assert(sizeof step_names / sizeof step_names[0] == file_step_count, "a name a step");

const char *file_step_name(file_step step)
{
    return step >= file_none && step < file_step_count ? step_names[step] : "?";
}
