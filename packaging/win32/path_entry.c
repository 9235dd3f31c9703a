/* The installer's helper for the user's PATH (the value Path of HKCU\Environment), read and
 * written whole whatever its length: the installer's own strings hold 1,024 characters.
 *
 *   path_entry add DIR               appends DIR as an entry of its own
 *       0 added; 10 added as a new value (there was none); 1 DIR is an entry already
 *   path_entry remove DIR [created]  takes out the last entry that is exactly DIR (case aside),
 *                                    with the separator before it (after it when it is first);
 *                                    with "created", a value left empty is deleted
 *       0 removed; 1 DIR is not an entry
 *   2 for every other case, on standard error why: the value is not a string, holds a NUL, or
 *     would be longer than Windows takes for a variable, or the registry refused. Nothing was
 *     changed then.
 *
 * Adding then removing gives back the value byte for byte: an entry added after a value that
 * ends in a separator brings its own separator after it instead of before it. The value keeps
 * its registry type (REG_EXPAND_SZ when it is new). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

enum { kAdded = 0, kCreated = 10, kNothingToDo = 1, kLeftAlone = 2 };
#define kMaxVariable 32767 /* characters of an environment value, its terminator included */

typedef struct {
    wchar_t *text; /* terminated; owned */
    size_t length; /* characters, without the terminator */
    DWORD type;    /* REG_SZ or REG_EXPAND_SZ */
    int exists;
} PathValue;

static int Refuse(const char *why) {
    fprintf(stderr, "path_entry: the PATH is left as it is: %s\n", why);
    return kLeftAlone;
}
static int Unread(const char *why) {
    Refuse(why);
    return 0;
}

/* Reads the value whole: 1, or 0 after saying why. */
static int ReadPath(HKEY key, PathValue *v) {
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key, L"Path", NULL, &type, NULL, &size);
    v->type = REG_EXPAND_SZ;
    v->exists = 0;
    v->length = 0;
    v->text = NULL;
    if (rc == ERROR_FILE_NOT_FOUND) {
        v->text = calloc(1, sizeof(wchar_t));
        return v->text != NULL;
    }
    if (rc != ERROR_SUCCESS) return Unread("the registry does not give it");
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Unread("it is not a string");
    if (size % sizeof(wchar_t) != 0 || size / sizeof(wchar_t) > 16u * kMaxVariable)
        return Unread("it is not a string of a size Windows uses");
    v->text = calloc(size / sizeof(wchar_t) + 1, sizeof(wchar_t));
    if (v->text == NULL) return Unread("out of memory");
    rc = RegQueryValueExW(key, L"Path", NULL, &type, (BYTE *)v->text, &size);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return Unread("it changed while it was read");
    v->length = size / sizeof(wchar_t);
    while (v->length > 0 && v->text[v->length - 1] == L'\0') --v->length; /* the stored terminator */
    if (wcslen(v->text) != v->length) return Unread("it holds a NUL character");
    v->type = type;
    v->exists = 1;
    return 1;
}

static int WritePath(HKEY key, const PathValue *v, const wchar_t *text, size_t length) {
    if (length + 1 > kMaxVariable) return Refuse("it would be longer than Windows takes for a variable");
    if (RegSetValueExW(key, L"Path", 0, v->type, (const BYTE *)text, (DWORD)((length + 1) * sizeof(wchar_t))) !=
        ERROR_SUCCESS)
        return Refuse("the registry refused the new value");
    return kAdded;
}

/* Equal as folders: case aside, and a trailing backslash aside when "loose". */
static int SameEntry(const wchar_t *a, size_t na, const wchar_t *b, size_t nb, int loose) {
    if (loose) {
        if (na > 0 && a[na - 1] == L'\\') --na;
        if (nb > 0 && b[nb - 1] == L'\\') --nb;
    }
    return na == nb && (na == 0 || CompareStringOrdinal(a, (int)na, b, (int)nb, TRUE) == CSTR_EQUAL);
}

/* The start of the last entry equal to dir, or -1. */
static long FindEntry(const PathValue *v, const wchar_t *dir, int loose) {
    size_t n = wcslen(dir), start = 0, i;
    long found = -1;
    for (i = 0; i <= v->length; ++i) {
        if (i == v->length || v->text[i] == L';') {
            if (SameEntry(v->text + start, i - start, dir, n, loose)) found = (long)start;
            start = i + 1;
        }
    }
    return found;
}

static int Add(HKEY key, PathValue *v, const wchar_t *dir) {
    size_t n = wcslen(dir), length = v->length;
    wchar_t *text;
    int rc;
    if (v->length > 0 && FindEntry(v, dir, 1) >= 0) return kNothingToDo;
    text = calloc(length + n + 2, sizeof(wchar_t));
    if (text == NULL) return Refuse("out of memory");
    memcpy(text, v->text, length * sizeof(wchar_t));
    if (length == 0) {
        memcpy(text, dir, n * sizeof(wchar_t));
        length = n;
    } else if (text[length - 1] == L';') {
        memcpy(text + length, dir, n * sizeof(wchar_t));
        text[length + n] = L';';
        length += n + 1;
    } else {
        text[length] = L';';
        memcpy(text + length + 1, dir, n * sizeof(wchar_t));
        length += n + 1;
    }
    rc = WritePath(key, v, text, length);
    free(text);
    return rc == kAdded && !v->exists ? kCreated : rc;
}

static int Remove(HKEY key, PathValue *v, const wchar_t *dir, int created) {
    size_t n = wcslen(dir), from, to;
    long at = FindEntry(v, dir, 0);
    if (at < 0 || v->length == 0) return kNothingToDo;
    from = (size_t)at;
    to = from + n;
    if (from > 0) --from;                   /* the separator before it */
    else if (to < v->length) ++to;          /* it is first: the separator after it */
    memmove(v->text + from, v->text + to, (v->length - to + 1) * sizeof(wchar_t));
    v->length -= to - from;
    if (v->length == 0 && created) {
        return RegDeleteValueW(key, L"Path") == ERROR_SUCCESS ? kAdded : Refuse("the registry refused to delete it");
    }
    return WritePath(key, v, v->text, v->length);
}

int wmain(int argc, wchar_t **argv) {
    HKEY key;
    PathValue v;
    int add, rc;
    if (argc < 3 || argc > 4 || (wcscmp(argv[1], L"add") != 0 && wcscmp(argv[1], L"remove") != 0) ||
        (argc == 4 && wcscmp(argv[3], L"created") != 0) || argv[2][0] == L'\0' || wcschr(argv[2], L';') != NULL) {
        fprintf(stderr, "usage: path_entry add DIR | path_entry remove DIR [created]  (DIR without ';')\n");
        return kLeftAlone;
    }
    add = wcscmp(argv[1], L"add") == 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, NULL, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return Refuse("HKCU\\Environment cannot be opened");
    if (!ReadPath(key, &v)) {
        RegCloseKey(key);
        return kLeftAlone;
    }
    rc = add ? Add(key, &v, argv[2]) : Remove(key, &v, argv[2], argc == 4);
    RegCloseKey(key);
    free(v.text);
    if (rc == kAdded || rc == kCreated) {
        /* Programs started from now on see the new PATH. */
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment", SMTO_ABORTIFHUNG, 2000, NULL);
    }
    return rc;
}
