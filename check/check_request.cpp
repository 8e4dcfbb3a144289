// SPDX-License-Identifier: MIT
// The request check and its words; the verdict's mapping, the position's count, the text
// builder and the tables of words are private here.
#include "check_request.h"

#include <string.h>

#include "rank_text.h"
#include "windows_limits.h"

// Whether name stands in double quotes, or holds one: the host quoted a name that needs none.
static int quoted(const char *name)
{
    // An empty name or one without a quote gives 0. The name must not be null; verdict_of tests
    // that before it calls here.
    for (const char *p = name; *p; p++)
        if (*p == '"') return 1;
    return 0;
}

// Maps where the reading stopped, and for a refusal its reason, to the one verdict that is
// reported. The first switch returns for every stop it names except read_refused, which goes on to
// the second switch. name may be null, in which case no stop is blamed on quotes. failure must
// come from the same run as read, because the step and the held mark decide between verdicts.
check_verdict verdict_of(const char *name, const ranking_read *read, file_failure failure)
{
    switch (read->stop) {
    case read_name:
        // A name refused before anything was opened is blamed on its quotes first, since removing
        // them is the change the host has to make.
        return name && quoted(name) ? verdict_quoted : verdict_name;
    case read_no_folder:
    case read_no_file:
    case read_no_new_file:
        // The quotes are part of the name: its folder or its file is not there, or (Windows)
        // no file can have such a name.
        if (name && quoted(name) && !failure.held &&
            (failure.step == file_open_request || failure.step == file_open_folder ||
             failure.step == file_create_new))
            return verdict_quoted;
        return read->stop == read_no_file     ? verdict_unreadable
               : read->stop == read_no_folder ? verdict_folder
                                              : verdict_no_new_file;
    // A read that failed also leaves the request without its first line, so the failed step
    // decides: after file_read the file counts as unreadable, otherwise it really ended too early.
    case read_no_request: return failure.step == file_read ? verdict_unreadable : verdict_no_request;
    case read_list: return verdict_finished_list;
    case read_place_stuck: return verdict_place;
    case read_update: return verdict_update;
    // Only a refusal has a reason in update.why, so only this stop reaches the switch below.
    case read_refused: break;
    }
    switch (read->update.why.kind) {
    case refused_header: return verdict_header;
    case refused_lone_cr: return verdict_lone_cr;
    case refused_utf8: return verdict_utf8;
    case refused_broken_row: return verdict_broken_row;
    case refused_lost_marker: return verdict_lost_marker;
    case refused_no_list: return verdict_no_list;
    case refused_nul: return verdict_nul;
    case refused_no_score: return verdict_no_score;
    // These two kinds say nothing about the text's form, so they get the same verdict as a file
    // that could not be read.
    case refused_read:
    case refused_none: break;
    }
    return verdict_unreadable;
}

int has_failure(check_verdict v)
{
    // These verdicts come from a file step that failed, not from the text. check_report adds the
    // failed step for them, and check_advice looks at the step only for them. A new verdict of
    // that sort has to be added here, or its report leaves the step out.
    return v == verdict_unreadable || v == verdict_folder || v == verdict_no_new_file ||
           v == verdict_place || v == verdict_replace;
}

void find_position(const file_api *api, const char *name, char *buf, size_t cap,
                   request_check *check)
{
    // This second reading gets a waiting budget of 0: the verdict is already settled, and a
    // missing position is no reason to hold up the report.
    file_run run = start_file_run(api, 0);
    request_file file;
    uint32_t line = 1, at = 0, line_start = 0;  // lines end at their LF, as the run's do
    if (open_request_file(&run, name, &file)) {
        size_t got = 0;
        // Stops at the offset, at the end of the file or at a failed read. In the last two cases
        // the position is that of the last byte reached.
        while (at < check->offset && read_request_file(&file, buf, cap, &got) && got > 0) {
            for (size_t i = 0; i < got && at < check->offset; i++, at++) {
                // The byte at the offset itself is never looked at, so an offset that falls on an
                // LF still belongs to the line which that LF ends.
                if (buf[i] != '\n') continue;
                line++;
                line_start = at + 1;
            }
        }
        close_request_file(&file);
    }
    // Written only here, so the caller's earlier values stay in place until the count is done.
    check->line = line;
    check->column = at - line_start + 1;
}

// Runs the update's own reading step, tries the final replace without doing it, lets go of what
// was opened, and then settles the verdict. name, buf and cap are used for both readings. The
// result in check is what check_advice and check_report work from.
void check_request(const file_api *api, const char *name, char *buf, size_t cap,
                   request_check *check)
{
    memset(check, 0, sizeof *check);
    // Verdicts about no place in the text keep this position; the memset alone would leave 0,
    // which is neither a line nor a column.
    check->line = check->column = 1;
    // A hold is waited out as the run waits it out, within the same budget: what the check
    // then says is what the run would do.
    file_run run = start_file_run(api, holder_budget_ms);
    int removed = 0;
    // A reference, not a copy: what is changed through it, such as the folder reset below, is what
    // the caller finds in check->read.
    ranking_read &read = check->read;
    read_ranking(&run, name, buf, cap, 0, &read, &removed);
    // The last step that changes the list: its replace (the place's name is free by then).
    const int replaceable =
        read.stop != read_update ||
        probe_list_replace(&run, read.folder, read.name, &read.list, &read.place);
    // Both files are dropped and the folder is closed whatever the reading's outcome, so no later
    // return can skip them.
    drop_new_file(&run, &read.list);
    drop_new_file(&run, &read.place);
    close_folder(&run, read.folder);
    // check outlives this run, so it must not go on carrying a handle that is already closed.
    read.folder = no_file;
    check->failure = run.failure;
    check->waited_ms = run.waited_ms;
    // A failed probe overrides the reading's verdict, which at that point could only have been
    // verdict_update.
    check->verdict = replaceable ? verdict_of(name, &read, run.failure) : verdict_replace;
    // Depends on the order of the enum: the verdicts from verdict_header on are about a place in
    // the text, and those before it have no offset. check_report makes the same comparison, so a
    // new verdict must go on the right side of verdict_header.
    if (check->verdict < verdict_header) return;
    check->offset = read.update.why.at;
    find_position(api, name, buf, cap, check);
}

// texts holds two strings in one literal: the English one, an explicit \0, then the Japanese one,
// ended by the literal's own NUL. For "no step\0" "なし" the English length is 7, so the Japanese
// text starts at index 8. A text without the explicit \0 would send the Japanese pointer past the
// literal's end. The result points into texts and is not to be freed.
const char *in_language(const char *texts, int japanese)
{
    return japanese ? texts + bounded_length(texts, (size_t)-1) + 1 : texts;
}

// Each verdict's words, by its name (-Wswitch holds every verdict to its words).
static const char *verdict_pair(check_verdict v)
{
    switch (v) {
    case verdict_update:
        return "the update would go through\0" "更新は成功します";
    case verdict_name:
        return "the file's name can't be used\0" "このファイル名は使えません";
    case verdict_quoted:
        return "the file name is in quotes\0" "ファイル名が引用符で囲まれています";
    case verdict_unreadable:
        return "the ranking file can't be read\0" "ランキングファイルを読めません";
    case verdict_no_request:
        return "the file holds no request: it ends before its first line does\0"
               "リクエストがありません。最初の行が終わる前にファイルが終わっています";
    case verdict_finished_list:
        return "the file holds a list ranking.exe wrote already, not a request\0"
               "ranking.exe が書き出した一覧のままで、リクエストではありません";
    case verdict_folder:
        return "the ranking file's folder can't be opened\0" "ランキングファイルのフォルダーを開けません";
    case verdict_no_new_file:
        return "no new file can be made beside the ranking file\0"
               "ランキングファイルと同じフォルダーに新しいファイルを作れません";
    case verdict_place:
        return "the old place file can't be removed\0" "古い順位ファイルを削除できません";
    case verdict_replace:
        return "the new list can't replace the ranking file\0"
               "新しい一覧でランキングファイルを置き換えられません";
    case verdict_header:
        return "a header line has no line end\0" "先頭 2 行のどちらかに行末がありません";
    case verdict_lone_cr:
        return "a line holds a CR that ends no line (no LF after it)\0"
               "行の途中に CR があります（後ろに LF がありません）";
    case verdict_utf8:
        return "this file is UTF-8\0" "このファイルは UTF-8 です";
    case verdict_broken_row:
        return "a row of the list that can't be read whole\0" "一覧の行が途中で壊れています";
    case verdict_lost_marker:
        return "a row lost its ideographic space\0" "一覧の行から全角スペースが抜けています";
    case verdict_no_list:
        return "the list is missing: text after the two header lines, but no row\0"
               "一覧がありません。先頭 2 行の後ろに、一覧の行として読める行がありません";
    case verdict_nul:
        return "a NUL byte, with text after it\0" "NUL バイトの後ろにテキストがあります";
    case verdict_no_score:
        return "the score line is missing: a row stands in its place\0"
               "スコアの行がありません。その位置に一覧の行があります";
    case verdict_count: break;
    }
    // Reached for verdict_count or a value outside the enum. It is still a pair, so in_language
    // can step to its second half.
    return "?\0" "?";
}

// What the host should change, for each verdict by its name.
static const char *advice_pair(check_verdict v)
{
    switch (v) {
    case verdict_update:
        // Two empty strings: the written \0 ends the first and the literal's own NUL ends the
        // second. An update that would go through needs no advice.
        return "\0";
    // @P and @N stand for the limits of a path and of a name, which put_advice writes in.
    case verdict_name:
        return "keep the ranking file's full path within @P characters and its own name within @N\0"
               "ランキングファイルのフルパスは @P 文字まで、その名前は @N 文字までにしてください";
    case verdict_quoted:
        return "remove the quotes: the file name is the rest of the line, spaces and all\0"
               "引用符を外してください。ファイル名は行の残り全部で、スペースもそのまま含みます";
    case verdict_unreadable:
        // The Japanese half begins with the digit 4. It must stay in a literal of its own: written
        // straight after \0, the digit would be taken into the octal escape, and the NUL between
        // the two halves would be gone.
        return "name a plain file below 4 GiB that exists, and close it in every other program\0"
               "4 GiB 未満の、実在する通常のファイルを指定し、ほかのプログラムでは閉じてください";
    case verdict_no_request:
        return "write the new name and the new score, each ended by CR LF, then the list\0"
               "新しい名前と新しいスコアをそれぞれ CR LF で終えて書き、続けて一覧を書いてください";
    case verdict_finished_list:
        return "write the request (the new name and score) before the list; a name must not begin as "
               "a written line does (digits, 位 and the ideographic space)\0"
               "一覧の前にリクエスト（新しい名前とスコア）を書いてください。名前を書き出された行と同じ形"
               "（数字、位、全角スペース）で始めないでください";
    case verdict_folder:
        return "check that the folder exists and that you may open it\0"
               "フォルダーがあること、開く権限があることを確かめてください";
    case verdict_no_new_file:
        return "keep the ranking file in a folder you may write to (not on a disc or a read-only "
               "share)\0"
               "書き込めるフォルダー（ディスクや読み取り専用の共有フォルダーでない場所）にランキングファイルを"
               "置いてください";
    case verdict_place:
        return "close the program that holds the place file, or move away what has its name\0"
               "順位ファイルを使っているプログラムを閉じるか、その名前を持つものを移動してください";
    case verdict_replace:
        return "close the program that holds the ranking file, and clear its read-only mark\0"
               "ランキングファイルを使っているプログラムを閉じ、読み取り専用の属性を外してください";
    case verdict_header:
        return "end the name line and the score line with CR LF\0"
               "名前の行とスコアの行を CR LF で終えてください";
    case verdict_lone_cr:
        return "write CR LF at the end of every line\0" "どの行も CR LF で終えてください";
    case verdict_utf8:
        return "this file is UTF-8: write it in Shift_JIS (code page 932)\0"
               "このファイルは UTF-8 です。Shift_JIS（コードページ 932）で書いてください";
    case verdict_broken_row:
        return "write every row as \"k位　name-score\" ended by CR LF, the last one too\0"
               "どの行も \"k位　名前-スコア\" の形で、最後の行も CR LF で終えてください";
    case verdict_lost_marker:
        return "write the ideographic space (81 40) between 位 and the name\0"
               "位と名前の間に全角スペース（81 40）を書いてください";
    case verdict_no_list:
        return "the list is missing: for a first game write nothing after the two header lines\0"
               "一覧がありません。最初のゲームでは先頭 2 行のあとに何も書かないでください";
    case verdict_nul:
        return "write only the text, not the whole buffer\0"
               "バッファー全体ではなく、テキストだけを書いてください";
    case verdict_no_score:
        return "write the new score, ended by CR LF, after the name\0"
               "名前の次の行に新しいスコアを CR LF で終えて書いてください";
    case verdict_count: break;
    }
    return "\0";
}

const char *verdict_words(check_verdict v, int japanese)
{
    return in_language(verdict_pair(v), japanese);
}

const char *verdict_advice(check_verdict v, int japanese)
{
    return in_language(advice_pair(v), japanese);
}

// Each step's words, by its name: a step added to the list of primitives and left out here
// stops the build (-Wswitch), and the words can't follow a step's place in the list. Only
// the steps a run can fail at are ever named.
static const char *step_pair(file_step step)
{
    switch (step) {
    case file_none: return "no step\0" "なし";
    case file_open_request: return "opening the ranking file\0" "ランキングファイルを開く";
    case file_size: return "reading the ranking file's size\0" "ランキングファイルの大きさを読む";
    case file_read: return "reading the ranking file\0" "ランキングファイルを読む";
    case file_open_folder: return "opening the ranking file's folder\0"
                                  "ランキングファイルのフォルダーを開く";
    case file_create_new: return "creating the new file beside it\0"
                                 "同じフォルダーに新しいファイルを作る";
    case file_lock: return "holding the new file\0" "新しいファイルを確保する";
    case file_open_leftover:
        return "opening what has one of ranking.exe's own names\0"
               "ranking.exe 専用の名前を持つものを開く";
    case file_remove_held:
        return "removing the file left under one of ranking.exe's own names\0"
               "ranking.exe 専用の名前で残っているファイルを削除する";
    case file_match_mode:
        return "giving the new file the old one's permissions\0"
               "新しいファイルにもとの権限を付ける";
    case file_write: return "writing the new file\0" "新しいファイルに書く";
    case file_sync: return "making the new file durable\0" "新しいファイルをディスクに確定する";
    case file_replace:
        return "putting the new file in place of the old one\0"
               "新しいファイルをもとのファイルと置き換える";
    case file_close: return "closing the new file\0" "新しいファイルを閉じる";
    case file_sync_folder: return "making the folder's names durable\0"
                                  "フォルダーの内容をディスクに確定する";
    case file_open_place: return "opening the old place file to remove it\0"
                                 "古い順位ファイルを削除のために開く";
    case file_free_name: return "removing the old place file\0" "古い順位ファイルを削除する";
    case file_alloc: return "allocating memory\0" "メモリを確保する";
    // Steps whose failure the run takes up, or that can't fail: no record names them.
    case file_still_named:
    case file_probe_replace:
    case file_held_by_other:
    case file_pause:
    case file_release:
    case file_last_error:
    case file_step_count: break;
    }
    return "?\0" "?";
}

const char *step_words(file_step step, int japanese)
{
    return in_language(step_pair(step), japanese);
}

// Gives the words for the run's own rules and null for any other error. failure_report relies on
// that null to tell a system error from a rule. error is a plain integer, so unlike the switches
// over enums this one gets no compiler warning when a new rule is left out.
const char *rule_error_words(uint32_t error, int japanese)
{
    const char *words = 0;
    switch (error) {
    case error_folder: words = "a folder has that name\0" "その名前のフォルダーがあります"; break;
    case error_leads_elsewhere:
        words = "it is a link that leads outside the folder\0" "フォルダーの外を指すリンクです";
        break;
    case error_linked_read_only:
        words = "it is read-only and has another name (a hard link), which shares its mark\0"
                "読み取り専用で、別の名前（ハードリンク）も持っています。その名前の属性も変わってしまいます";
        break;
    case error_not_a_file:
        words = "it is no plain file (a device or a pipe)\0" "通常のファイルではありません（デバイスやパイプ）";
        break;
    case error_too_large: words = "it is 4 GiB or larger\0" "4 GiB 以上あります"; break;
    }
    return words ? in_language(words, japanese) : 0;
}

// Text gathered into a fixed buffer, cut where it is full.
struct text_out {
    // Where the next byte goes; after each put it points at the terminating NUL, so p minus the
    // buffer's start is the text's length.
    char *p;
    size_t left;  // room, the NUL's included
};

// Appends as much of the n bytes as fits and keeps the text terminated. With left at 5, at most 4
// bytes are copied and left becomes 1, the NUL's place; later calls then copy nothing. left is 0
// only for a buffer of size 0, which is never written to.
static void put(text_out *t, const char *s, size_t n)
{
    if (t->left == 0) return;
    if (n > t->left - 1) n = t->left - 1;
    memcpy(t->p, s, n);
    t->p += n;
    t->left -= n;
    *t->p = 0;
}

static void put_text(text_out *t, const char *s)
{
    put(t, s, bounded_length(s, (size_t)-1));
}

void format_count(uint32_t v, char out[count_digits_size])
{
    // format_int takes a signed number, so larger values are held at its maximum instead of
    // turning negative: 3000000000 is written as 2147483647.
    format_int((int32_t)(v > INT32_MAX ? INT32_MAX : v), out, count_digits_size);
}

static void put_number(text_out *t, uint32_t v)
{
    char digits[count_digits_size];
    format_count(v, digits);
    put_text(t, digits);
}

// Text of the file's as it is, where it is printable Shift_JIS (the report's own encoding),
// each other byte as \xHH.
static void put_bytes(text_out *t, const char *s)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        const unsigned c = *p, next = p[1];
        // A lead byte counts only together with a valid trail byte. At the end of the string next
        // is the NUL, which is no trail byte, so a lone lead byte 81 is written as \x81 and the
        // loop still meets the NUL. For a pair, the p++ here and the loop's own step past both
        // bytes.
        if (is_sjis_lead((unsigned char)c) && is_sjis_trail((unsigned char)next)) {
            put(t, (const char *)p++, 2);
        } else if ((c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF)) {
            // Printable ASCII, and the half-width katakana that Shift_JIS keeps in the single
            // bytes A1 to DF.
            put(t, (const char *)p, 1);
        } else {
            // The high half of the byte picks the first digit and the low half the second, so a
            // line feed, 0A, becomes \x0A. The array has no NUL, which is why its length is passed
            // to put.
            const char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            put(t, escaped, 4);
        }
    }
}

const char *check_advice(const request_check *check, int japanese)
{
    // What has one of the run's own names and can't be taken over stops whichever step met
    // it (a new file's claim, the old place's move aside): its advice is the same.
    const file_step step = check->failure.step;
    // The verdict is tested first because a failure record alone does not mean that the failure
    // decided the verdict.
    if (has_failure(check->verdict) &&
        (step == file_open_leftover || step == file_remove_held || step == file_lock))
        return in_language(
            check->failure.held
                ? "close the program that holds the file under one of ranking.exe's own names (the "
                  "ranking file's name with .~, .sys.~ or .sys.~~ added), or wait until it lets go\0"
                  "ranking.exe 専用の名前（ランキングファイルの名前に .~、.sys.~、.sys.~~ を付けたもの）"
                  "のファイルを使っているプログラムを閉じるか、手放すまで待ってください"
                : "move away what has one of ranking.exe's own names (the ranking file's name with "
                  ".~, .sys.~ or .sys.~~ added): a folder, a link or a device there stays\0"
                  "ranking.exe 専用の名前（ランキングファイルの名前に .~、.sys.~、.sys.~~ を付けたもの）"
                  "を持つものを移動してください。フォルダー、リンク、デバイスはそのまま残ります",
            japanese);
    // The text still holds @P and @N where the verdict's advice names the limits; put_advice is
    // what fills them in.
    return verdict_advice(check->verdict, japanese);
}

// The check's advice, the limits written in where it names them (the Windows build's own).
static void put_advice(text_out *t, const request_check *check, int japanese)
{
    for (const char *p = check_advice(check, japanese); *p; p++) {
        if (*p == '@' && (p[1] == 'P' || p[1] == 'N')) {
            const uint32_t suffix = longest_suffix;
            // Both limits leave room for the longest suffix, since the run's own names are the
            // ranking file's name with something added. ++p moves onto the letter and the loop's
            // step moves past it, so neither mark is printed.
            put_number(t, *++p == 'P' ? windows_path_units - 1 - suffix
                                      : windows_name_units - suffix);
        } else {
            put(t, p, 1);
        }
    }
}

// Writes one line: the failed step, the system error's number unless a rule of the run explains
// the error, then the cause if there is one. With step file_open_request, not held, and an error 5
// that has no words, it reads "failed step: opening the ranking file (system error 5)". Returns
// the length written without the NUL, which is less than the full text's when cap is too small.
size_t failure_report(file_failure failure, uint32_t waited_ms, const report_style *style,
                      char *out, size_t cap)
{
    text_out t = {out, cap};
    if (cap) out[0] = 0;
    const int ja = style->japanese;
    put_text(&t, in_language("failed step: \0" "失敗した手順: ", ja));
    put_text(&t, step_words(failure.step, ja));
    // The run's own rules have words and no system error's number.
    const char *rule = rule_error_words(failure.error, ja);
    if (!rule) {
        put_text(&t, in_language(" (system error \0" "（システムエラー ", ja));
        put_number(&t, failure.error);
        put_text(&t, in_language(")\0" "）", ja));
    }
    const char *words = failure.held ? 0 : rule;
    // The cause is picked in order: a holder first, then the rule's words, then the system's.
    // system_error is optional, and where it is missing or gives null the line ends after the
    // number.
    if (!words && !failure.held && style->system_error) words = style->system_error(failure.error, ja);
    if (failure.held) {
        put_text(&t, in_language(": another program (a virus scanner, an indexer, a sync client) \0"
                                 ": ほかのプログラム（ウイルス対策ソフト、インデックス作成、同期ソフトなど）が", ja));
        if (waited_ms) {
            put_text(&t, in_language("held the file; it was tried for \0"
                                     "ファイルを使っていました。", ja));
            // Rounded to the nearest second: 2600 ms gives 3100 / 1000 = 3.
            put_number(&t, (waited_ms + 500) / 1000);
            put_text(&t, in_language(" s\0" " 秒待ちました", ja));
        } else {
            put_text(&t, in_language("holds the file now\0" "今ファイルを使っています", ja));
        }
    } else if (words) {
        put_text(&t, ": ");
        put_text(&t, words);
    }
    put_text(&t, "\n");
    return (size_t)(t.p - out);
}

// The verdict's words come first. An update is then followed by the new entry, its place and the
// lines that would be written; any other verdict by its position if it has one, the failed step if
// there is one, and the advice. Returns the length written without the NUL, after any cut.
size_t check_report(const request_check *check, const report_style *style, char *out, size_t cap)
{
    text_out t = {out, cap};
    if (cap) out[0] = 0;
    const int ja = style->japanese;
    const rank_update &u = check->read.update;
    put_text(&t, verdict_words(check->verdict, ja));
    put_text(&t, "\n");
    const check_verdict v = check->verdict;
    if (v != verdict_update) {
        if (v >= verdict_header) {
            put_text(&t, in_language("where: line \0" "場所: ", ja));
            put_number(&t, check->line);
            put_text(&t, in_language(", byte \0" " 行目の ", ja));
            put_number(&t, check->column);
            put_text(&t, in_language("\n\0" " バイト目\n", ja));
        }
        // Both tests are needed: the verdict must be one that a failed step explains, and a step
        // must have been recorded.
        if (check->failure.step != file_none && has_failure(v)) {
            char failure[512];
            failure_report(check->failure, check->waited_ms, style, failure, sizeof failure);
            // failure_report ends its text with a newline, so none is added here.
            put_text(&t, failure);
        }
        put_text(&t, in_language("what to change: \0" "直し方: ", ja));
        put_advice(&t, check, ja);
        put_text(&t, "\n");
        return (size_t)(t.p - out);
    }
    put_text(&t, in_language("new name: \0" "新しい名前: ", ja));
    // The name and the score are the file's own bytes, so they go through put_bytes: a control
    // byte shows up as \xHH instead of disturbing the report.
    put_bytes(&t, u.entry.name);
    put_text(&t, in_language("\nnew score: \0" "\n新しいスコア: ", ja));
    put_bytes(&t, u.entry.score);
    put_text(&t, in_language("\nplace: \0" "\n順位: ", ja));
    put_number(&t, (uint32_t)u.placed);
    // A placed of 0 means that the new score is not in the list, so the number is followed by the
    // words for that.
    put_text(&t, u.placed ? "" : (in_language(" (none)\0" "（圏外）", ja)));
    put_text(&t, in_language("\nthe ten lines it would write:\n\0" "\n書き出される 10 行:\n", ja));
    const char *line = u.output;
    for (const char *end = u.output + u.output_len; line < end;) {
        const char *cr = line;
        while (cr < end && *cr != '\r') cr++;
        char one[rank_line_size];
        // A line longer than the buffer is cut for display only. The next line is found from cr,
        // not from n, so the cut does not shift the lines after it.
        const size_t n = (size_t)(cr - line) < sizeof one - 1 ? (size_t)(cr - line) : sizeof one - 1;
        memcpy(one, line, n);
        one[n] = 0;
        put_text(&t, "  ");
        put_bytes(&t, one);
        put_text(&t, "\n");
        // Steps over the CR and the LF. This counts on each line of the output ending in both.
        line = cr + 2;
    }
    return (size_t)(t.p - out);
}
