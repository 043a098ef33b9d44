// Runs a built program with arguments and collects what it wrote on each stream and its exit status.
// The streams go to files in a scratch folder of their own, so neither pipe can fill up and the
// program's working folder gains nothing.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/test_files.h"

extern char** environ;

namespace testsupport {

struct ProgramRun {
    int status = -1;  // -1 when the program could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` (a path, or a name looked up on PATH) in `workingFolder`, or in the test's own
// working folder when that is empty.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workingFolder = {}) {
    testfiles::TempDir streams;
    const std::string outPath = streams / "stdout";
    const std::string errPath = streams / "stderr";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    ProgramRun run;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = testfiles::readBytes(outPath);
    run.err = testfiles::readBytes(errPath);
    return run;
}

}  // namespace testsupport
