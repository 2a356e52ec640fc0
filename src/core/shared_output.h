// One owner for an output stream that several threads write: the dashboard
// server's request threads and the command's own thread. Each thread's text
// is collected on its own and handed to the real stream a whole line at a
// time under one lock, so lines never interleave and the stream is never
// written by two threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <unordered_map>

namespace pw {

class SharedOutput : public std::ostream {
 public:
  explicit SharedOutput(std::ostream& target);
  ~SharedOutput() override;
  SharedOutput(const SharedOutput&) = delete;
  SharedOutput& operator=(const SharedOutput&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream& target) : target_(target) {}
    // Hands over whatever every thread still holds (unfinished lines).
    void drain();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    // The calling thread's pending text; guarded by mutex_.
    std::string& pending();
    void emit_whole_lines(std::string& text);

    std::ostream& target_;
    std::mutex mutex_;
    std::unordered_map<std::thread::id, std::string> pending_;
  };

  std::unique_ptr<Buffer> buffer_;
};

}  // namespace pw
