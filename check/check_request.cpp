// SPDX-License-Identifier: MIT
// The request check and its words; the line count, the text builder and the tables of
// words are private here.
#include "check_request.h"

#include <string.h>

#include "rank_text.h"

// The line (from 1) that holds byte offset of the named file: one more than the LF bytes
// before it.
static uint64_t line_of(const char *name, char *buf, size_t cap, uint64_t offset)
{
    request_file file;
    uint64_t line = 1, at = 0;
    if (!open_request_file(name, &file)) return line;
    size_t got = 0;
    while (at < offset && read_request_file(&file, buf, cap, &got) && got > 0) {
        for (size_t i = 0; i < got && at < offset; i++, at++)
            if (buf[i] == '\n') line++;
    }
    close_request_file(&file);
    return line;
}

void check_request(const char *name, char *buf, size_t cap, request_check *check)
{
    memset(check, 0, sizeof *check);
    check->line = 1;
    char rank_name[os_path_size];
    request_file file;
    if (!rank_file_name(name, rank_name)) {
        check->verdict = verdict_name;
        return;
    }
    if (!open_request_file(name, &file)) {
        check->verdict = verdict_unreadable;
        return;
    }
    byte_stream s;
    stream_init(&s, buf, cap, {read_request_file, &file});
    const header_kind kind = header_classify(&s, &check->update.header);
    if (kind != header_request) {
        check->verdict = s.failed                 ? verdict_unreadable
                         : kind == header_list    ? verdict_finished_list
                                                  : verdict_no_request;
        check->offset = kind == header_list ? 0 : stream_offset(&s);
    } else if (update_ranking(&s, &check->update)) {
        check->verdict = verdict_update;
    } else {
        check->verdict = s.failed                      ? verdict_unreadable
                         : !check->update.header_read ? verdict_header
                                                      : verdict_broken_row;
        check->offset = check->verdict == verdict_broken_row ? check->update.stop
                                                             : stream_offset(&s);
    }
    close_request_file(&file);
    if (check->offset) check->line = line_of(name, buf, cap, check->offset);
}

struct two_words {
    const char *english, *japanese;
};

static const char *pick(const two_words &w, int japanese)
{
    return japanese ? w.japanese : w.english;
}

static const two_words verdicts[verdict_count] = {
    {"the update would go through", "更新は成功します"},
    {"the file's name can't be used", "ファイル名が使えません"},
    {"the ranking file can't be read", "ランキングファイルを読めません"},
    {"the file holds no request: it ends before its first line does",
     "リクエストがありません: 最初の行が終わる前にファイルが終わっています"},
    {"the file holds a list ranking.exe wrote already, not a request",
     "ranking.exe が書き出した一覧のままで、リクエストではありません"},
    {"a request without its two header lines", "リクエストの先頭 2 行がそろっていません"},
    {"a row of the list that can't be read whole", "一覧の行が途中で壊れています"},
};

static const two_words advice[verdict_count] = {
    {"", ""},
    {"keep the name within 255 bytes (the rank file's full path within 259 characters), and "
     "do not name it like the updater's temporary files (\"~\" and four hex digits)",
     "名前は 255 バイトまで（順位ファイルのフルパスは 259 文字まで）にし、一時ファイルと同じ形"
     "（\"~\" と 16 進数 4 桁）の名前にしないでください"},
    {"check that the file exists, is a plain file, is closed by the host, and is below 4 GiB",
     "ファイルがあること、通常のファイルであること、ホストが閉じていること、4 GiB 未満であることを"
     "確かめてください"},
    {"write the new name and the new score, each ended by CR LF, then the list",
     "新しい名前と新しいスコアをそれぞれ CR LF で終えて書き、続けて一覧を書いてください"},
    {"write the request (the new name and score) before the list; a name must not begin as "
     "a written line does (digits, 位 and the ideographic space)",
     "一覧の前にリクエスト（新しい名前とスコア）を書いてください。名前を書き出された行と同じ形"
     "（数字、位、全角スペース）で始めないでください"},
    {"end the name line and the score line with CR LF", "名前の行とスコアの行を CR LF で終えてください"},
    {"write every row as \"k位　name-score\" ended by CR LF, the last one too",
     "どの行も \"k位　名前-スコア\" の形で、最後の行も CR LF で終えてください"},
};

// Each step's words, by its name: a step added to the list of primitives and left out here
// stops the build (-Wswitch), and the words can't follow a step's place in the list.
static two_words step_pair(file_step step)
{
    switch (step) {
    case file_none: return {"no step", "なし"};
    case file_open_request: return {"opening the ranking file", "ランキングファイルを開く"};
    case file_size: return {"reading the ranking file's size", "ランキングファイルの大きさを読む"};
    case file_read: return {"reading the ranking file", "ランキングファイルを読む"};
    case file_create_new: return {"creating the new file beside it", "隣に新しいファイルを作る"};
    case file_lock: return {"holding the new file", "新しいファイルを確保する"};
    case file_still_named: return {"checking the new file's name", "新しいファイルの名前を確かめる"};
    case file_match_mode:
        return {"giving the new file the old one's permissions", "新しいファイルにもとの権限を付ける"};
    case file_write: return {"writing the new file", "新しいファイルに書く"};
    case file_sync: return {"making the new file durable", "新しいファイルをディスクに確定する"};
    case file_replace:
        return {"putting the new file in place of the old one", "新しいファイルをもとのファイルと置き換える"};
    case file_close: return {"closing the new file", "新しいファイルを閉じる"};
    case file_sync_folder: return {"making the folder's names durable", "フォルダーの内容をディスクに確定する"};
    case file_free_name: return {"removing the old rank file", "古い順位ファイルを削除する"};
    case file_discard: return {"deleting the old rank file moved aside", "退避した古い順位ファイルを削除する"};
    case file_open_leftover: return {"examining a leftover temporary file", "残った一時ファイルを調べる"};
    case file_modified: return {"reading a leftover's age", "残った一時ファイルの時刻を読む"};
    case file_clock: return {"reading the clock", "時計を読む"};
    case file_remove_held: return {"removing a leftover temporary file", "残った一時ファイルを削除する"};
    case file_alloc: return {"allocating memory", "メモリを確保する"};
    case file_release: return {"releasing memory", "メモリを解放する"};
    case file_last_error: return {"reading the system's error", "システムのエラーを読む"};
    case file_step_count: break;
    }
    return {"?", "?"};
}

const char *verdict_words(check_verdict v, int japanese)
{
    return v >= 0 && v < verdict_count ? pick(verdicts[v], japanese) : "?";
}

const char *verdict_advice(check_verdict v, int japanese)
{
    return v >= 0 && v < verdict_count ? pick(advice[v], japanese) : "";
}

const char *step_words(file_step step, int japanese)
{
    return pick(step_pair(step), japanese);
}

// Text gathered into a fixed buffer, cut where it is full.
struct text_out {
    char *p;
    size_t left;  // room, the NUL's included
};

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

static void put_number(text_out *t, uint64_t v)
{
    char digits[24];
    size_t n = 0;
    do digits[sizeof digits - ++n] = (char)('0' + v % 10);
    while ((v /= 10) && n < sizeof digits);
    put(t, digits + sizeof digits - n, n);
}

// The file's text, shown by show where it can, else byte by byte: ASCII as it is, each other
// byte as \xHH, so the report stays one encoding (UTF-8) whatever the names hold.
static void put_bytes(text_out *t, show_fn show, const char *s)
{
    char shown[rank_line_size * 3];
    const size_t n = show && *s ? show(s, shown, sizeof shown) : 0;
    if (n) {
        put(t, shown, n);
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (; *s; s++) {
        const unsigned char c = (unsigned char)*s;
        if (c >= 0x20 && c < 0x7F) {
            put(t, s, 1);
        } else {
            const char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            put(t, escaped, 4);
        }
    }
}

size_t check_report(const char *name, const request_check *check, int japanese, show_fn show,
                    char *out, size_t cap)
{
    text_out t = {out, cap};
    if (cap) out[0] = 0;
    const rank_update &u = check->update;
    put_text(&t, japanese ? "ファイル: " : "file: ");
    put_text(&t, name);
    put_text(&t, "\n");
    put_text(&t, verdict_words(check->verdict, japanese));
    put_text(&t, "\n");
    if (check->verdict != verdict_update) {
        if (check->verdict >= verdict_no_request) {
            put_text(&t, japanese ? "場所: " : "where: line ");
            put_number(&t, check->line);
            put_text(&t, japanese ? " 行目、" : ", byte ");
            put_number(&t, check->offset);
            put_text(&t, japanese ? " バイト目\n" : "\n");
        }
        put_text(&t, japanese ? "直し方: " : "what to change: ");
        put_text(&t, verdict_advice(check->verdict, japanese));
        put_text(&t, "\n");
        return (size_t)(t.p - out);
    }
    put_text(&t, japanese ? "新しい名前: " : "new name: ");
    put_bytes(&t, show, u.entry.name);
    put_text(&t, japanese ? "\n新しいスコア: " : "\nnew score: ");
    put_bytes(&t, show, u.entry.score);
    put_text(&t, japanese ? "\n順位: " : "\nplace: ");
    put_number(&t, (uint64_t)u.placed);
    put_text(&t, u.placed ? "" : (japanese ? "（圏外）" : " (none)"));
    put_text(&t, japanese ? "\n書き出される 10 行:\n" : "\nthe ten lines it would write:\n");
    const char *line = u.output;
    for (const char *end = u.output + u.output_len; line < end;) {
        const char *cr = line;
        while (cr < end && *cr != '\r') cr++;
        char one[rank_line_size];
        const size_t n = (size_t)(cr - line) < sizeof one - 1 ? (size_t)(cr - line) : sizeof one - 1;
        memcpy(one, line, n);
        one[n] = 0;
        put_text(&t, "  ");
        put_bytes(&t, show, one);
        put_text(&t, "\n");
        line = cr + 2;
    }
    return (size_t)(t.p - out);
}
