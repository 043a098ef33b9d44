/*
 * Turns a captured frame into a PNG file while leaving the encoding to another thread. capture
 * does everything that needs the script machine on the calling thread: it builds the name,
 * reserves the file, checks the pixels and packs all of it into a job. One detached thread per job
 * then encodes, closes the file and frees the job. The shared Running block counts these threads
 * under its mutex, and waitForWriters sleeps on it until the count is zero.
 */
#include "graphics/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "script/machine.h"
#include "script/table.h"

namespace {

// Has one owner at a time: capture until the thread starts, the thread afterwards. Whoever owns it
// must close the file, as nothing here closes it on destruction.
struct ScreenshotJob {
    std::string path;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, bottom-up
    std::FILE* file = nullptr;         // the reserved name, opened for writing
};

int screenPart(gmMachine* machine, gmTableObject* process, const char* name) {
    if (!process) return 0;
    const gmVariable value = process->getByString(machine, name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) {
        const float number = value.getFloat();
        // Truncation toward zero; what no int can hold counts as 0.
        if (!std::isfinite(number) || std::fabs(number) >= 2147483648.0f) return 0;
        return static_cast<int>(number);
    }
    return 0;
}

void writeScreenshotPng(ScreenshotJob& job) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(job.width);
    image.height = static_cast<png_uint_32>(job.height);
    image.format = PNG_FORMAT_RGBA;
    // A negative stride writes the last row of the buffer first: the image comes out upright.
    const int encoded =
        png_image_write_to_stdio(&image, job.file, 0, job.pixels.data(), -4 * job.width, nullptr);
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here; the save
    // counts as good only when both steps succeed.
    const bool closed = std::fclose(job.file) == 0;
    job.file = nullptr;
    if (encoded && closed) {
        std::fprintf(stderr, "screenshot saved: %s\n", job.path.c_str());
    } else {
        std::remove(job.path.c_str());
        std::fprintf(stderr, "screenshot failed: %s (%s)\n", job.path.c_str(), encoded ? "" : image.message);
    }
    png_image_free(&image);
}

// The candidate names in turn, created exclusively; null with errno when none could be made.
std::FILE* reserveName(const std::string& folder, const std::string& base, std::string& path) {
    // Tries base.png, then base_2.png, base_3.png and so on. Only a name already taken moves on to
    // the next; any other error ends the loop, since another number would not help.
    for (int n = 1;; ++n) {
        path = folder + "/" + base + (n == 1 ? "" : "_" + std::to_string(n)) + ".png";
        // O_EXCL makes the test and the creation one step, so two captures in the same second
        // cannot get the same file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::FILE* file = ::fdopen(fd, "wb");
            if (!file) ::close(fd);
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
}

}  // namespace

std::string screenshotLevelPart(const std::string& a_levelName) {
    std::string out = a_levelName;
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        // A slash or a dot is replaced too, so "a/b.c" gives "a_b_c" and the level cannot add a
        // folder to the path.
        if (!keep) c = '_';
    }
    return out;
}

std::string screenshotBaseName(const std::string& a_level, int a_screenX, int a_screenY,
                               const std::tm& a_time) {
    char time[64] = {};
    std::strftime(time, sizeof time, "%Y-%m-%d_%H-%M-%S", &a_time);
    return a_level + "_x" + std::to_string(a_screenX) + "y" + std::to_string(a_screenY) + "_" + time;
}

ScreenshotWriter::ScreenshotWriter() : m_running(std::make_shared<Running>()) {}

ScreenshotWriter::~ScreenshotWriter() {
    waitForWriters(2000);
}

bool ScreenshotWriter::waitForWriters(int a_milliseconds) {
    std::unique_lock lock(m_running->mutex);
    return m_running->done.wait_for(lock, std::chrono::milliseconds(a_milliseconds),
                                    [&] { return m_running->count == 0; });
}

void ScreenshotWriter::capture(gmMachine* a_machine, gmTableObject* a_process, CapturedFrame&& a_frame) {
    // 1-2: the level and the screen.
    std::string level = "menu";
    if (a_process) {
        const gmVariable name = a_process->getByString(a_machine, "levelName");
        if (const gmStringObject* text = name.getStringObject())
            level = std::string(text->getString()).substr(0, 255);
    }
    level = screenshotLevelPart(level);
    const int screenX = screenPart(a_machine, a_process, "currentScreenX");
    const int screenY = screenPart(a_machine, a_process, "currentScreenY");
    // 3-4: the time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) {
        std::fprintf(stderr, "screenshot failed: %s/%s (%s)\n", m_folder.c_str(), level.c_str(),
                     "the local time is unknown");
        return;
    }
    const std::string base = screenshotBaseName(level, screenX, screenY, local);
    // 5-6: the folder and a name of our own.
    std::error_code ignored;
    // The error is dropped because a folder that could not be made shows up as a failed open just
    // below.
    std::filesystem::create_directories(m_folder, ignored);
    auto job = std::make_unique<ScreenshotJob>();
    job->file = reserveName(m_folder, base, job->path);
    if (!job->file) {
        std::fprintf(stderr, "screenshot failed: %s (%s)\n", job->path.c_str(), "cannot open file");
        return;
    }
    // 7.
    job->width = a_frame.width;
    job->height = a_frame.height;
    job->pixels = std::move(a_frame.rgba);
    // Widening before the multiplication keeps large frames from overflowing int. Negative sizes
    // give a meaningless product, but the test below rejects them before comparing it.
    const size_t bytes = static_cast<size_t>(job->width) * static_cast<size_t>(job->height) * 4;
    if (job->width < 1 || job->height < 1 || job->pixels.size() < bytes) {
        std::fclose(job->file);
        std::remove(job->path.c_str());
        std::fprintf(stderr, "screenshot failed: %s (%s)\n", job->path.c_str(), "no frame was captured");
        return;
    }
    // Alpha is the fourth byte of each pixel, so offsets 3, 7, 11 and on are set to make the
    // picture opaque.
    for (size_t at = 3; at < bytes; at += 4) job->pixels[at] = 255;
    // 8: the writer owns the job from here.
    std::shared_ptr<Running> running = m_running;
    {
        std::lock_guard lock(running->mutex);
        // Counted before the thread starts; otherwise waitForWriters could see zero while a writer
        // was about to run.
        ++running->count;
    }
    ScreenshotJob* raw = job.release();
    try {
        std::thread([running, raw] {
            std::unique_ptr<ScreenshotJob> owned(raw);
            writeScreenshotPng(*owned);
            // The job is freed before the count drops, so a waiter that sees zero knows the file
            // is closed and the pixels are gone.
            owned.reset();
            std::lock_guard lock(running->mutex);
            --running->count;
            running->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The thread never started: the job is still ours.
        std::unique_ptr<ScreenshotJob> owned(raw);
        std::fclose(owned->file);
        std::remove(owned->path.c_str());
        std::fprintf(stderr, "screenshot failed: %s (%s)\n", owned->path.c_str(), "no writer thread");
        std::lock_guard lock(running->mutex);
        --running->count;
    }
}
