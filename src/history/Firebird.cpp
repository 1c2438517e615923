/*
 * Binds the RAII wrappers declared beside it to the Firebird client library. The library is loaded
 * with dlopen on first use, and each of its functions is looked up once. Every isc_ call fills a
 * status vector, which check turns into an fb::Error carrying the engine's text and first code. A
 * Transaction needs an Attachment, and a Statement needs both; the statement starts its
 * transaction on demand. A Statement prepares once and describes its parameters and columns into
 * XSQLDA areas it owns. It reads results from per-column buffers that the client fills on each
 * fetch.
 */
#include "history/Firebird.h"

#include "platform/TerminationSignals.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace tw::fb {
namespace {

// The client library is loaded at its first use rather than with the
// program: the window paints before the history opens, and loading the
// library (with its relocations) would hold up that first paint.
constexpr const char* kClientLibrary = "libfbclient.so.2";
// Set only once the library has loaded. ShutdownEngine uses it to tell whether any client call was
// made, without loading the library just to shut it down.
std::atomic<bool> clientLoaded{false};

void* clientLibrary()
{
    // A function-local static, so the load runs once and is thread-safe. If the lambda throws, the
    // static stays uninitialised and the next call tries dlopen again.
    static void* library = [] {
        void* handle = ::dlopen(kClientLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            throw Error(std::string("the Firebird client library cannot be loaded: ") + ::dlerror(), 0);
        clientLoaded = true;
        return handle;
    }();
    return library;
}

// Throws rather than returning null, so a missing function is reported at its first call.
void* clientSymbol(const char* name)
{
    void* symbol = ::dlsym(clientLibrary(), name);
    if (!symbol)
        throw Error(std::string("the Firebird client library lacks ") + name, 0);
    return symbol;
}

// Each call below goes to the loaded library's function of that name, as
// declared in ibase.h.
#define TW_CLIENT_FUNCTION(name)                                                             \
    template <typename... Args>                                                              \
    auto name(Args... args)                                                                  \
    {                                                                                        \
        static auto* function = reinterpret_cast<decltype(&::name)>(clientSymbol(#name));   \
        return function(args...);                                                            \
    }
// Each wrapper resolves its symbol on its first call and keeps it in a static, one per set of
// argument types. Casting to the decltype of the ibase.h declaration gives the pointer its exact
// type, so arguments convert as in a direct call.
TW_CLIENT_FUNCTION(fb_interpret)
TW_CLIENT_FUNCTION(fb_shutdown)
TW_CLIENT_FUNCTION(isc_attach_database)
TW_CLIENT_FUNCTION(isc_detach_database)
TW_CLIENT_FUNCTION(isc_dsql_execute_immediate)
TW_CLIENT_FUNCTION(isc_start_transaction)
TW_CLIENT_FUNCTION(isc_commit_transaction)
TW_CLIENT_FUNCTION(isc_commit_retaining)
TW_CLIENT_FUNCTION(isc_rollback_retaining)
TW_CLIENT_FUNCTION(isc_rollback_transaction)
TW_CLIENT_FUNCTION(isc_dsql_allocate_statement)
TW_CLIENT_FUNCTION(isc_dsql_prepare)
TW_CLIENT_FUNCTION(isc_dsql_free_statement)
TW_CLIENT_FUNCTION(isc_dsql_sql_info)
TW_CLIENT_FUNCTION(isc_vax_integer)
TW_CLIENT_FUNCTION(isc_dsql_describe_bind)
TW_CLIENT_FUNCTION(isc_dsql_describe)
TW_CLIENT_FUNCTION(isc_dsql_execute)
TW_CLIENT_FUNCTION(isc_dsql_fetch)
#undef TW_CLIENT_FUNCTION

std::string statusText(const ISC_STATUS* status)
{
    std::string text;
    char buffer[1024];
    const ISC_STATUS* vector = status;
    // fb_interpret advances `vector` past each message it formats and returns 0 after the last
    // one, so each message of the vector lands on its own line.
    while (fb_interpret(buffer, sizeof buffer, &vector)) {
        if (!text.empty())
            text += "\n";
        text += buffer;
    }
    return text;
}

void check(const ISC_STATUS* status, const std::string& context)
{
    // An error is signalled when the first entry is 1 and the second, the error code, is non-zero.
    // Anything else passes.
    if (status[0] == 1 && status[1] != 0)
        throw Error(context + ": " + statusText(status), status[1]);
}

// The returned buffer owns the memory that `sqlda` points into, so sqlda is valid only while the
// buffer lives. sqln is the capacity; the client writes the real count into sqld.
std::unique_ptr<char[]> allocateSqlda(int count, XSQLDA*& sqlda)
{
    auto area = std::make_unique<char[]>(XSQLDA_LENGTH(count));
    std::memset(area.get(), 0, XSQLDA_LENGTH(count));
    sqlda = reinterpret_cast<XSQLDA*>(area.get());
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = static_cast<ISC_SHORT>(count);
    return area;
}

void appendParam(std::string& dpb, char tag, const std::string& value)
{
    // Each entry is the tag, one length byte, then the bytes of the value.
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

}  // namespace

// The body runs once per process. If both variables are already set, nothing changes. Otherwise
// the folder is the first that applies: the runtime folder (when writable), the cache folder,
// ~/.cache, or a uid-named folder in /tmp. It is created with owner-only permissions. setenv with
// overwrite 0 keeps either variable that was already set.
void PrepareEmbeddedEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("FIREBIRD_LOCK") && std::getenv("FIREBIRD_TMP"))
            return;
        std::filesystem::path dir;
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && ::access(runtime, W_OK) == 0)
            dir = std::filesystem::path(runtime) / "tracewood-firebird";
        else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
            dir = std::filesystem::path(cache) / "tracewood" / "firebird";
        else if (const char* home = std::getenv("HOME"); home && *home)
            dir = std::filesystem::path(home) / ".cache" / "tracewood" / "firebird";
        else
            dir = std::filesystem::path("/tmp") / ("tracewood-firebird-" + std::to_string(::getuid()));
        // Errors are collected into ec and not acted on; the variables are set either way.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        ::setenv("FIREBIRD_LOCK", dir.c_str(), 0);
        ::setenv("FIREBIRD_TMP", dir.c_str(), 0);
    });
}

// A process that never opened a database has no engine to stop.
void ShutdownEngine() noexcept
{
    // Testing the flag does not load the library, while calling fb_shutdown would trigger the
    // dlopen.
    if (clientLoaded)
        fb_shutdown(0, fb_shutrsn_app_stopped);
}

// ---------------------------------------------------------------- Attachment

Attachment::~Attachment() { detach(); }

// A name without '=' gets an empty value. A name other than the three accepted ones throws before
// the engine is called. For example, "lc_ctype=PDOX_CYRL" adds the lc_ctype tag, a length byte of
// 9, then the nine bytes.
void Attachment::attach(const std::string& fileName, const ConnectionParams& params)
{
    PrepareEmbeddedEngine();
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& param : params) {
        auto eq = param.find('=');
        std::string name = param.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : param.substr(eq + 1);
        if (name == "user_name")
            appendParam(dpb, isc_dpb_user_name, value);
        else if (name == "password")
            appendParam(dpb, isc_dpb_password, value);
        else if (name == "lc_ctype")
            appendParam(dpb, isc_dpb_lc_ctype, value);
        else
            throw Error("unknown connection parameter " + name, 0);
    }
    ISC_STATUS_ARRAY status;
    isc_attach_database(status, 0, fileName.c_str(), &handle_, static_cast<short>(dpb.size()), dpb.data());
    // The client library puts its own SIGINT/SIGTERM handlers in place on
    // attaching; the program's own must stay in force so that it can commit.
    TerminationSignals::ReclaimHandlers();
    // handle_ is cleared before check throws, so a later detach does not act on an attachment that
    // never came about.
    if (status[0] == 1 && status[1]) {
        handle_ = 0;
        check(status, "cannot attach " + fileName);
    }
}

// With no database handle and no transaction, the immediate execution of a create statement fills
// handle_ with the new database, so the object ends up attached.
void Attachment::create(const std::string& createStatement)
{
    PrepareEmbeddedEngine();
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    isc_dsql_execute_immediate(status, &handle_, &tr, 0, createStatement.c_str(), SQL_DIALECT_V6, nullptr);
    TerminationSignals::ReclaimHandlers();
    check(status, "cannot create the database");
}

void Attachment::detach() noexcept
{
    // Detach errors are not reported, and handle_ is cleared either way, so a second call or the
    // destructor returns at once.
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    handle_ = 0;
}

// ---------------------------------------------------------------- Transaction

Transaction::~Transaction() { rollback(); }

void Transaction::start()
{
    ISC_STATUS_ARRAY status;
    // No parameter block, so the client's default transaction mode applies to this one database.
    isc_start_transaction(status, &handle_, 1, db_->handle(), 0, nullptr);
    check(status, "cannot start a transaction");
}

void Transaction::startReadOnly()
{
    // Snapshot isolation, read only, and nowait, so a lock conflict fails at once instead of
    // waiting.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_concurrency, isc_tpb_read, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &handle_, 1, db_->handle(), static_cast<short>(sizeof tpb), tpb);
    check(status, "cannot start a transaction");
}

void Transaction::commit()
{
    // The client zeroes handle_ on a successful commit, so ensureStarted starts a new transaction
    // on the next use. On an inactive transaction this does nothing.
    if (!active())
        return;
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &handle_);
    check(status, "commit failed");
}

void Transaction::commitRetaining()
{
    if (!active())
        return;
    ISC_STATUS_ARRAY status;
    isc_commit_retaining(status, &handle_);
    check(status, "commit failed");
}

void Transaction::rollbackRetaining()
{
    if (!active())
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_retaining(status, &handle_);
    check(status, "rollback failed");
}

void Transaction::rollback() noexcept
{
    // Cannot throw, since the destructor calls it. handle_ is cleared even when the rollback
    // reports an error.
    if (!active())
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Attachment& db, Transaction& tr, const std::string& sql) : db_(&db), tr_(&tr), sql_(sql)
{
    // Preparation runs in steps: allocate a handle, prepare with a one-column output area, read
    // the statement type, size the output buffers, then describe the parameters. Each XSQLDA is
    // regrown when the first describe reports more entries than it holds.
    ISC_STATUS_ARRAY status;
    tr_->ensureStarted();
    isc_dsql_allocate_statement(status, db_->handle(), &handle_);
    check(status, "cannot allocate a statement");

    outArea_ = allocateSqlda(1, out_);
    isc_dsql_prepare(status, tr_->handle(), &handle_, 0, sql_.c_str(), SQL_DIALECT_V6, out_);
    // The handle is dropped here because a destructor never runs for a constructor that throws.
    // The text and code are saved first, since the free call reuses status.
    if (status[0] == 1 && status[1]) {
        std::string text = "cannot prepare \"" + sql_ + "\": " + statusText(status);
        long code = status[1];
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
        throw Error(text, code);
    }

    // The reply is the item byte, a two-byte little-endian length, then the value. Only a select
    // or select-for-update leaves a cursor open after execute.
    char item = isc_info_sql_stmt_type;
    char info[16] = {};
    isc_dsql_sql_info(status, &handle_, 1, &item, sizeof info, info);
    check(status, "cannot describe \"" + sql_ + "\"");
    if (info[0] == isc_info_sql_stmt_type) {
        short len = static_cast<short>(isc_vax_integer(info + 1, 2));
        long type = isc_vax_integer(info + 3, len);
        isSelect_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    }
    describeOutput();

    inArea_ = allocateSqlda(1, in_);
    isc_dsql_describe_bind(status, &handle_, SQL_DIALECT_V6, in_);
    check(status, "cannot describe the parameters of \"" + sql_ + "\"");
    if (in_->sqld > in_->sqln) {
        int n = in_->sqld;
        inArea_ = allocateSqlda(n, in_);
        isc_dsql_describe_bind(status, &handle_, SQL_DIALECT_V6, in_);
        check(status, "cannot describe the parameters of \"" + sql_ + "\"");
    }
    int n = in_->sqld;
    inText_.resize(n);
    inLong_.resize(n);
    inNull_.assign(n, -1);
    inMaxText_.assign(n, kMaxTextLength);
    // Every parameter starts as a null 32-bit integer over inLong_, whatever its declared type.
    // The declared length of a text parameter is saved first as its limit: sqllen 19 gives a limit
    // of 19, and a non-text parameter gets 32765.
    for (int i = 0; i < n; ++i) {
        XSQLVAR& var = in_->sqlvar[i];
        // What a text parameter accepts, as the statement describes it.
        int type = var.sqltype & ~1;
        if ((type == SQL_TEXT || type == SQL_VARYING) && var.sqllen > 0)
            inMaxText_[i] = std::min<size_t>(static_cast<size_t>(var.sqllen), kMaxTextLength);
        // Setting the low type bit marks the value nullable, so the client reads sqlind.
        var.sqltype = SQL_LONG + 1;
        var.sqlscale = 0;
        var.sqllen = sizeof(ISC_LONG);
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(&inLong_[i]);
        var.sqlind = &inNull_[i];
    }
}

void Statement::describeOutput()
{
    ISC_STATUS_ARRAY status;
    // The prepare filled sqld with the real column count. The area is regrown and described again
    // only when that count exceeds the single slot.
    if (out_->sqld > out_->sqln) {
        int n = out_->sqld;
        outArea_ = allocateSqlda(n, out_);
        isc_dsql_describe(status, &handle_, SQL_DIALECT_V6, out_);
        check(status, "cannot describe the result of \"" + sql_ + "\"");
    }
    int n = out_->sqld;
    outData_.resize(n);
    outNull_.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& var = out_->sqlvar[i];
        // A varying column's buffer holds its two-byte length ahead of the text, plus one spare
        // byte. For example, a varying column of sqllen 19 gets 22 bytes.
        size_t size = var.sqllen + ((var.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
        outData_[i].assign(size + 1, 0);
        var.sqldata = outData_[i].data();
        var.sqlind = &outNull_[i];
    }
}

Statement::~Statement()
{
    // Closes an open cursor before the prepared statement is dropped.
    close();
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
}

int Statement::parameterCount() const { return in_->sqld; }

void Statement::bind(int index, int32_t value)
{
    XSQLVAR& var = in_->sqlvar[index];
    inLong_[index] = value;
    inNull_[index] = 0;
    // The type is reset to integer because an earlier text bind may have switched this slot to
    // SQL_TEXT.
    var.sqltype = SQL_LONG + 1;
    var.sqllen = sizeof(ISC_LONG);
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(&inLong_[index]);
}

void Statement::bind(int index, const std::string& value)
{
    // The client keeps the length in 16 bits: a longer value would wrap or
    // crash inside it, and one longer than the parameter is refused by the
    // server with a bare "string right truncation".
    if (value.size() > inMaxText_[index])
        throw ValueTooLong(value.size(), inMaxText_[index]);
    XSQLVAR& var = in_->sqlvar[index];
    // The text is copied into inText_, and sqldata points at the copy, so the caller's string may
    // go away before execute. sqllen is the exact length, which the check above keeps within 16
    // bits.
    inText_[index] = value;
    inNull_[index] = 0;
    var.sqltype = SQL_TEXT + 1;
    var.sqlsubtype = 0;
    var.sqllen = static_cast<ISC_SHORT>(value.size());
    var.sqldata = inText_[index].data();
}

// Only the indicator changes. The last bound value and type stay for a later bind.
void Statement::bindNull(int index) { inNull_[index] = -1; }

void Statement::execute()
{
    // Closing first means that executing a select again starts again from its first row.
    close();
    tr_->ensureStarted();
    ISC_STATUS_ARRAY status;
    isc_dsql_execute(status, tr_->handle(), &handle_, SQL_DIALECT_V6, in_->sqld ? in_ : nullptr);
    check(status, "\"" + sql_ + "\" failed");
    // Only a select leaves a cursor to fetch from. For any other statement, fetch returns false at
    // once.
    cursorOpen_ = isSelect_;
}

bool Statement::fetch()
{
    if (!cursorOpen_)
        return false;
    ISC_STATUS_ARRAY status;
    ISC_STATUS rc = isc_dsql_fetch(status, &handle_, SQL_DIALECT_V6, out_);
    // Return code 100 marks the end of the rows.
    if (rc == 100)
        return false;
    check(status, "fetching from \"" + sql_ + "\" failed");
    return true;
}

void Statement::close() noexcept
{
    if (!cursorOpen_)
        return;
    ISC_STATUS_ARRAY status;
    // DSQL_close ends the cursor but keeps the prepared statement for the next execute.
    isc_dsql_free_statement(status, &handle_, DSQL_close);
    cursorOpen_ = false;
}

int Statement::columnCount() const { return out_->sqld; }

XSQLVAR& Statement::column(int index) const
{
    if (index < 0 || index >= out_->sqld)
        throw Error("no column " + std::to_string(index) + " in \"" + sql_ + "\"", 0);
    return out_->sqlvar[index];
}

bool Statement::isNull(int index) const
{
    const XSQLVAR& var = column(index);
    // A column is null only when it is nullable (low type bit set) and its indicator is negative.
    return (var.sqltype & 1) && *var.sqlind < 0;
}

std::string_view Statement::textView(int index) const
{
    // The view points straight into the column buffer. SQL_TEXT comes back at its full declared
    // length, padding included, while SQL_VARYING uses the length stored ahead of the text.
    const XSQLVAR& var = column(index);
    if (isNull(index))
        return {};
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        return std::string_view(var.sqldata, var.sqllen);
    case SQL_VARYING: {
        short len = 0;
        std::memcpy(&len, var.sqldata, sizeof len);
        return std::string_view(var.sqldata + sizeof(short), len);
    }
    default:
        throw Error("column " + std::to_string(index) + " of \"" + sql_ + "\" is not text", 0);
    }
}

int64_t Statement::asInt(int index) const
{
    const XSQLVAR& var = column(index);
    if (isNull(index))
        return 0;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        ISC_SHORT v;
        std::memcpy(&v, var.sqldata, sizeof v);
        return v;
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, var.sqldata, sizeof v);
        return v;
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, var.sqldata, sizeof v);
        return v;
    }
    case SQL_TEXT:
    case SQL_VARYING:
        // Text is parsed as a base-10 integer. Text that does not begin with a number gives 0.
        return std::strtoll(asText(index).c_str(), nullptr, 10);
    default:
        throw Error("column " + std::to_string(index) + " of \"" + sql_ + "\" is not a number", 0);
    }
}

}  // namespace tw::fb
