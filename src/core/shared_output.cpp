#include "core/shared_output.h"

namespace pw {

SharedOutput::SharedOutput(std::ostream& target) : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(target)) {
  rdbuf(buffer_.get());
}

SharedOutput::~SharedOutput() { buffer_->drain(); }

std::string& SharedOutput::Buffer::pending() { return pending_[std::this_thread::get_id()]; }

void SharedOutput::Buffer::emit_whole_lines(std::string& text) {
  auto end = text.rfind('\n');
  if (end == std::string::npos) return;
  target_.write(text.data(), static_cast<std::streamsize>(end + 1));
  target_.flush();
  text.erase(0, end + 1);
}

SharedOutput::Buffer::int_type SharedOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize SharedOutput::Buffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& text = pending();
  text.append(s, static_cast<std::size_t>(n));
  emit_whole_lines(text);
  return n;
}

// A flush hands over only whole lines: a thread that flushes half a line
// (the reporter flushes after every piece) keeps the rest until its newline.
int SharedOutput::Buffer::sync() { return 0; }

void SharedOutput::Buffer::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, text] : pending_) {
    target_ << text;
    text.clear();
  }
  target_.flush();
}

}  // namespace pw
