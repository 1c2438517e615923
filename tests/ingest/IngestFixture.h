#pragma once
// Shared by the ingest tests: a private error log per test and the balloons
// it showed, and the catalogue texts the log lines carry.
#include "ingest/ErrorLog.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tw::test {

class RecordingBalloon : public ErrorBalloon {
public:
    struct Shown {
        std::string title;
        std::string text;
    };
    void showErrorBalloon(const std::string& title, const std::string& text) override
    {
        shown.push_back({title, text});
    }
    std::vector<Shown> shown;
};

class IngestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTempDir("ingest");
        logFile = (dir / "errors.log").string();
        SetErrorLogFile(logFile);
        SetErrorBalloon(&balloon);
        MessageCatalogue::instance().clear();
    }
    void TearDown() override
    {
        SetErrorBalloon(nullptr);
        SetErrorLogFile("");
        MessageCatalogue::instance().clear();
    }

    // The log's lines as code-page text (the file is UTF-8).
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::string content = CodePage::current().fromUtf8(ReadFile(logFile));
        size_t start = 0;
        for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(content.substr(start, end - start));
        return lines;
    }

    // The codes of the logged lines, in order ("... Error2 005 --- ...").
    std::vector<std::string> loggedCodes() const
    {
        std::vector<std::string> codes;
        for (const std::string& line : logLines()) {
            size_t dashes = line.find(" --- ");
            codes.push_back(dashes == std::string::npos || dashes < 3 ? line : line.substr(dashes - 3, 3));
        }
        return codes;
    }

    std::filesystem::path dir;
    std::string logFile;
    RecordingBalloon balloon;
};

}  // namespace tw::test
