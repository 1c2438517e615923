/*
 * Creates an empty history database on disk: its folder, the database file, the history table with
 * its two indexes, then the side folders the program expects. Each table or index statement is
 * committed on its own before the next one runs. The attachment is detached before the folders are
 * made. A failure surfaces as std::runtime_error or fb::Error.
 */
#include "history/DatabaseCreator.h"

#include "common/Paths.h"
#include "history/Firebird.h"
#include "history/HistoryDatabase.h"
#include "platform/CodePage.h"

#include <filesystem>
#include <stdexcept>

namespace tw {
namespace {

// Turns text into an SQL string literal by doubling each single quote, so it's becomes 'it''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// `item` holds a URL of up to 2048 characters, a title of 426 and a dt of 19.
constexpr const char* kTable =
    "create table tracewood (crc integer, dt varchar(19), item varchar(2500), urllen integer, gzip integer, "
    "withtitle integer%s)";

}  // namespace

void CreateHistoryDatabase(const std::string& directory, const DatabaseLayout& layout)
{
    std::string dir = NormalizeDirectory(directory);
    std::string file = dir + HistoryDatabase::kFileName;
    std::error_code ec;
    std::filesystem::create_directories(fsPath(dir), ec);
    if (!DirectoryExists(dir))
        throw std::runtime_error("cannot create the folder " + dir + ": " + ec.message());
    if (FileExists(file))
        throw std::runtime_error("the database " + file + " already exists; it is left as it is");

    fb::Attachment db;
    // The path is part of the SQL text, so it goes in as UTF-8 and quoted.
    db.create("create database " + quoted(CodePage::current().toUtf8(file)) +
              " user 'SYSDBA' password 'plumtoast' page_size 8192 default character set WIN1251");
    fb::Transaction tr(db);
    char table[512];
    // A legacy layout leaves out the mark column. 512 bytes hold the longer form of the statement.
    std::snprintf(table, sizeof table, kTable, layout.legacy ? "" : ", mark varchar(1)");
    for (const char* sql : {static_cast<const char*>(table),
                            "create descending index tracewood_dt_desc on tracewood (dt)",
                            "create index tracewood_crc on tracewood (crc)"}) {
        // commit ends the transaction, so each pass starts a fresh one. Each statement is
        // committed before the next, so the indexes are built on a committed table.
        tr.ensureStarted();
        fb::Statement(db, tr, sql).execute();
        tr.commit();
    }
    db.detach();

    for (const char* sub : {"Queue", "Lists"}) {
        // A legacy layout gets only "Queue". The program's upgrade adds "Lists" when it adds the
        // mark column.
        if (layout.legacy && std::string(sub) == "Lists")
            continue;
        std::filesystem::create_directories(fsPath(dir + sub), ec);
        if (ec)
            throw std::runtime_error("cannot create the folder " + dir + sub + ": " + ec.message());
    }
}

}  // namespace tw
