#include "convert/page_stream.hpp"

namespace vorlamint {

page_stream::page_stream(output_sink sink, kernel k,
                         const allocator* memory) noexcept
    : sink_(sink), kernel_(functions_of(k)), held_(memory) {}

stream_status page_stream::feed(std::string_view raw) noexcept {
  if (status_ == stream_status::ok && !held_.append(raw)) {
    status_ = stream_status::no_memory;
  }
  return status_;
}

stream_status page_stream::finish() noexcept {
  if (status_ == stream_status::ok) {
    status_ = sink_.write(sink_.context, held_.view());
  }
  return status_;
}

}  // namespace vorlamint
