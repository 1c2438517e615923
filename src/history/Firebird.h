#pragma once
// A thin RAII layer over the Firebird client's isc_ API: one attachment, its
// transactions and prepared statements with positional "?" parameters. The
// program reaches its database through this layer only.
#include <ibase.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::fb {

class Error : public std::runtime_error {
public:
    Error(const std::string& what, long code) : std::runtime_error(what), code_(code) {}
    // The first ISC error code of the status vector.
    long code() const { return code_; }

private:
    long code_;
};

// A text too long for the parameter it is bound to; nothing was sent.
class ValueTooLong : public Error {
public:
    ValueTooLong(size_t length, size_t maximum)
        : Error("a text of " + std::to_string(length) + " bytes is too long here: at most " +
                    std::to_string(maximum) + " bytes are accepted",
                isc_string_truncation),
          length_(length),
          maximum_(maximum)
    {
    }
    size_t length() const { return length_; }
    size_t maximum() const { return maximum_; }

private:
    size_t length_;
    size_t maximum_;
};

// Points the embedded engine's lock and temporary folders at a per-user
// directory, unless the environment already names them. Must run before the
// first isc_ call; Attachment does it itself.
void PrepareEmbeddedEngine();

// Stops the engine's threads and releases its lock files; called once at
// the end of the process, after every attachment is closed.
void ShutdownEngine() noexcept;

// "name=value" connection parameters: user_name, password, lc_ctype.
using ConnectionParams = std::vector<std::string>;

class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void attach(const std::string& fileName, const ConnectionParams& params);
    // Creates a database with a full "create database ..." statement and
    // leaves this object attached to it.
    void create(const std::string& createStatement);
    void detach() noexcept;
    bool attached() const { return handle_ != 0; }
    isc_db_handle* handle() { return &handle_; }

private:
    isc_db_handle handle_ = 0;
};

class Transaction {
public:
    explicit Transaction(Attachment& db) : db_(&db) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    // A read-only snapshot: it sees what was committed when it started.
    void startReadOnly();
    void ensureStarted()
    {
        if (!active())
            start();
    }
    bool active() const { return handle_ != 0; }
    void commit();           // ends the transaction
    void commitRetaining();  // keeps it and its open cursors
    void rollback() noexcept;
    void rollbackRetaining();  // undoes what the last commit left, keeps it
    isc_tr_handle* handle() { return &handle_; }

private:
    Attachment* db_;
    isc_tr_handle handle_ = 0;
};

// A prepared statement. Parameters are bound by position (0-based) and keep
// their values between executions; the transaction starts on first use.
class Statement {
public:
    Statement(Attachment& db, Transaction& tr, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return sql_; }
    int parameterCount() const;
    // The longest text parameter `index` takes, in bytes.
    size_t maxTextLength(int index) const { return inMaxText_[index]; }
    void bind(int index, int32_t value);
    void bind(int index, const std::string& value);
    void bindNull(int index);

    // Runs the statement; a select opens its cursor (closing an open one).
    void execute();
    // Next row of an open cursor; false at the end (the cursor stays open).
    bool fetch();
    void close() noexcept;
    bool isOpen() const { return cursorOpen_; }

    int columnCount() const;
    bool isNull(int column) const;
    int64_t asInt(int column) const;
    std::string asText(int column) const { return std::string(textView(column)); }
    // The text of a text column without copying; valid until the next fetch.
    std::string_view textView(int column) const;

private:
    struct Buffer;
    void describeOutput();
    XSQLVAR& column(int index) const;

    Attachment* db_;
    Transaction* tr_;
    std::string sql_;
    isc_stmt_handle handle_ = 0;
    bool isSelect_ = false;
    bool cursorOpen_ = false;
    std::unique_ptr<char[]> inArea_, outArea_;
    XSQLDA* in_ = nullptr;
    XSQLDA* out_ = nullptr;
    std::vector<std::string> inText_;
    std::vector<ISC_LONG> inLong_;
    std::vector<short> inNull_;
    // The longest text each parameter takes.
    static constexpr size_t kMaxTextLength = 32765;
    std::vector<size_t> inMaxText_;
    std::vector<std::vector<char>> outData_;
    std::vector<short> outNull_;
};

}  // namespace tw::fb
