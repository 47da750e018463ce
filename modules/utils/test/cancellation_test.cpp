#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "ondrel/utils/cancellation.hpp"

namespace {

TEST(CancellationDeathTest, HandlerSetsTheFlagForGoodAndPollsThrow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flag is process-wide and never cleared, so this runs in a child process.
    EXPECT_EXIT(
        {
            int result = 0;
            try {
                vorlune::throwIfCancelRequested();
            } catch (...) {
                result |= 1;
            }
            std::signal(SIGUSR1, cancelRequestHandler);
            std::raise(SIGUSR1);
            if (__atomic_load_n(&die_ondrel_die, __ATOMIC_SEQ_CST) != 1) result |= 2;
            for (int poll = 0; poll < 2; ++poll) {
                try {
                    vorlune::throwIfCancelRequested();
                    result |= 4;
                } catch (const std::exception& e) {
                    // CancelException carries std::exception's own text and no message of its own.
                    if (std::strcmp(e.what(), std::exception().what()) != 0) result |= 8;
                    if (dynamic_cast<const CancelException*>(&e) == nullptr) result |= 16;
                }
            }
            cancelRequestHandler(0);
            if (die_ondrel_die != 1) result |= 32;
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
