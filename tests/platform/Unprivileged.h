#pragma once
// Runs a piece of a test in a forked child that holds no privileges, to see
// what an ordinary user's process gets where the tests themselves run as
// root.
#include <filesystem>
#include <functional>
#include <string>

namespace tw::test {

// The user the child runs as when this process is root.
constexpr unsigned kNobody = 65534;

// Runs `body` in a forked child. When this process is root, the child first
// becomes "nobody" (which drops every capability). The body returns an empty
// text when all went well, a failure description otherwise, or a text
// beginning "SKIP:" when its premise cannot be set up. The child's answer is
// returned; a crash or a child that could not drop root is reported as a
// failure text. `prepare` runs in the child before it drops its privileges
// and answers the same way.
std::string RunUnprivileged(const std::function<std::string()>& body,
                            const std::function<std::string()>& prepare = {});

// Lets the unprivileged child reach the files under `path` (adds search
// permission for others on TestRoot() and the folders down to `path`).
void LetUnprivilegedReach(const std::filesystem::path& path);

}  // namespace tw::test

// Checks the result of RunUnprivileged in a test.
#define EXPECT_CHILD_OK(result)                                   \
    do {                                                          \
        std::string childResult_ = (result);                      \
        if (childResult_.rfind("SKIP:", 0) == 0)                  \
            GTEST_SKIP() << childResult_;                         \
        EXPECT_EQ(childResult_, "") << "in the unprivileged child"; \
    } while (0)
