#ifndef TRACEWOOD_URLCVT_H
#define TRACEWOOD_URLCVT_H
/*
 * libUrlCvt.so: where the proxy keeps each page of its cache.
 *
 * Two C functions, exported by name, map a page URL to the full path of its
 * cache file and back. Both take the output variable, the cache root and the
 * input, all single-byte text (the program's code page; the names the
 * mapping makes are pure ASCII, so only the root may hold other bytes).
 *
 *   int Url2FileName(char** out, const char* cacheRoot, const char* url);
 *   int FileName2Url(char** out, const char* cacheRoot, const char* path);
 *
 * Both return 0 on success with *out holding the answer. On failure they
 * return a non-zero value and *out holds a text that says why. Either text
 * is allocated with malloc and belongs to the caller, who releases it with
 * free (*out is NULL only when memory ran out). A root without a trailing
 * "/" is read as if it had one.
 *
 * Layout
 * ------
 * A URL is read as  scheme "://" authority rest, where the scheme is a letter
 * followed by letters, digits, "+", "-" or "." and the authority (host, and
 * ":port" or "user@" where the URL has them) runs up to the first "/" or "?".
 * The file is
 *
 *   root / site / dir# / dir# / ... / leaf
 *
 * - site: the authority as written, so a port appears where the URL names
 *   one; a scheme other than "http" is added as " (scheme)". Letter case is
 *   kept everywhere. A site name may not exceed 255 bytes.
 * - dir#: every path segment but the last, followed by "#". The "#" keeps a
 *   folder apart from a file of the same name: http://h/news is the file
 *   "news", http://h/news/today the folder "news#" holding "today".
 * - leaf: the last path segment together with the query ("?" and what
 *   follows it). A URL ending in "/" has the leaf "#index"; a URL without any
 *   "/" after the authority has "#noslash" followed by its query, if any.
 *
 * Escaping: inside every name the bytes "#", " ", "/" (possible only in a
 * query), control bytes, 0x7F and every byte from 0x80 up are written as "#"
 * and two upper-case hexadecimal digits ("#2F" for "/"). A name that would
 * be "." or ".." has its first "." written "#2E". Percent signs of the URL
 * stay as they are, so an encoded path keeps its form.
 *
 * Long names: a name whose escaped text exceeds 240 bytes is cut into pieces
 * of at most 240 bytes (never inside an escape); every piece but the last is
 * a folder named piece + "#+" ("continues below"), the last piece takes the
 * name's usual form. So no name exceeds 255 bytes and nothing is lost: the
 * mapping is invertible without any stored state.
 *
 * Examples (root /c/):
 *   http://example.com/                    /c/example.com/#index
 *   http://example.com                     /c/example.com/#noslash
 *   http://example.com/news/2024/a.html    /c/example.com/news#/2024#/a.html
 *   http://example.com/news/               /c/example.com/news#/#index
 *   http://example.com/find?q=a/b&n=2      /c/example.com/find?q=a#2Fb&n=2
 *   https://Example.com:8443/x             /c/Example.com:8443 (https)/x
 *   http://h/%D0%9F.html                   /c/h/%D0%9F.html
 *   http://h/a b#c                         /c/h/a#20b#23c
 *   http://h/../.                          /c/h/..#/#2E
 *
 * Guarantees: FileName2Url(Url2FileName(u)) == u for every URL of the form
 * above; Url2FileName(FileName2Url(f)) == f for every f that FileName2Url
 * accepts, because it accepts exactly the paths Url2FileName produces
 * (anything else, a path outside the root included, fails). Url2FileName
 * fails for a text that is not such a URL or whose site name is too long.
 */

#ifdef __cplusplus
extern "C" {
#endif

int Url2FileName(char** out, const char* cacheRoot, const char* url);
int FileName2Url(char** out, const char* cacheRoot, const char* path);

#ifdef __cplusplus
}
#endif

#endif
