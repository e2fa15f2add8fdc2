#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace parvola::test_support {

// A hanging_fs server mounted in a folder of the test's own, for as long as this lives. The
// executable's path comes from PARVOLA_HANGING_FS, which the build defines where libfuse3 is;
// without it, or where FUSE cannot mount, why() says so and the test skips.
class HangingShare {
public:
    // hang is the server's --hang mode (open, stat, create, write or full); names are its files.
    HangingShare(const std::filesystem::path& folder, const std::string& hang,
                 const std::vector<std::string>& names)
        : m_mount(folder / "share"), m_log(folder / "calls.log") {
#ifdef PARVOLA_HANGING_FS
        std::filesystem::create_directory(m_mount);
        const std::string option = "--hang=" + hang;
        std::vector<const char*> args{PARVOLA_HANGING_FS, option.c_str(), m_log.c_str(),
                                      m_mount.c_str()};
        for (const auto& name : names) args.push_back(name.c_str());
        args.push_back(nullptr);
        m_server = ::fork();
        if (m_server == 0) {
            ::execv(PARVOLA_HANGING_FS, const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        for (int i = 0; i < 50 && !mounted(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!mounted()) m_why = "FUSE cannot mount here (no /dev/fuse, or no permission)";
#else
        (void)hang;
        (void)names;
        m_why = "libfuse3 was not found when the build was configured";
#endif
    }
    ~HangingShare() {
        if (m_server <= 0) return;
        // Lazily, since stopped calls may still wait in the kernel; ending the server ends them.
        const std::string unmount = "fusermount3 -u -z '" + m_mount.string() + "' 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(unmount.c_str());
        ::kill(m_server, SIGKILL);
        ::waitpid(m_server, nullptr, 0);
    }
    HangingShare(const HangingShare&) = delete;
    HangingShare& operator=(const HangingShare&) = delete;

    // Why no share is mounted, or "" when it is.
    const std::string& why() const { return m_why; }
    std::filesystem::path file(const std::string& name) const { return m_mount / name; }
    // How many calls of this kind ("open", "stat", "create", "write") reached the server so far.
    int calls(const std::string& call) const {
        std::ifstream log(m_log);
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.starts_with(call + " ");
        return count;
    }
    // From now on the stat mode's stats hang.
    void hangStats() const { ::kill(m_server, SIGUSR1); }

private:
    bool mounted() const {
        std::ifstream mounts("/proc/self/mounts");
        for (std::string device, point; mounts >> device >> point;) {
            if (point == m_mount.string()) return true;
            mounts.ignore(4096, '\n');
        }
        return false;
    }

    std::filesystem::path m_mount;
    std::filesystem::path m_log;
    pid_t m_server = -1;
    std::string m_why;
};

}  // namespace parvola::test_support
