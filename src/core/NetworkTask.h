#pragma once

#include <memory>

class HttpTransfer;
struct NetworkTaskState;

// A handle on a request under way; cancelling ends it with a "cancelled" error.
class NetworkTask {
public:
    NetworkTask() = default;
    explicit NetworkTask(std::shared_ptr<NetworkTaskState> state)
        : m_state(std::move(state))
    {
    }
    void cancel() const;
    bool isNull() const { return !m_state; }

private:
    std::shared_ptr<NetworkTaskState> m_state;
};
