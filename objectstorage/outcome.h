#pragma once

#include <utility>

namespace AlibabaCloud {
namespace OSS {

// The result of an operation, or the error that took its place. Operations never throw.
template <typename E, typename R>
class Outcome
{
public:
    Outcome() = default;
    Outcome(E error) : error_(std::move(error)) {}
    Outcome(R result) : result_(std::move(result)), success_(true) {}

    bool isSuccess() const { return success_; }
    const E &error() const { return error_; }
    const R &result() const { return result_; }

private:
    E error_;
    R result_;
    bool success_ = false;
};

}  // namespace OSS
}  // namespace AlibabaCloud
