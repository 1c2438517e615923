#pragma once
// A thread's nice value and scheduling policy as the kernel reports them in
// /proc/self/task/<tid>/stat (fields 19 and 41), read from outside the thread.
#include <sched.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tw::test {

struct ThreadSchedule {
    int nice = 0;
    int policy = -1;  // SCHED_OTHER, SCHED_IDLE, ...; -1 when unreadable
};

inline ThreadSchedule ScheduleOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in parentheses may hold blanks; the fields after it do not.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    ThreadSchedule schedule;
    // Field 3 (state) is the first after the name.
    for (int number = 3; fields >> field; ++number) {
        if (number == 19)
            schedule.nice = std::stoi(field);
        if (number == 41)
            schedule.policy = std::stoi(field);
    }
    return schedule;
}

}  // namespace tw::test
