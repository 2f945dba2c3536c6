#pragma once

#include "platform/Attention.h"

// Counts the requests; installs itself as the shared instance for its lifetime.
class FakeAttention : public Attention {
public:
    FakeAttention();
    ~FakeAttention() override;

    void requestAttention() override { ++attentionRequests; }
    void beep() override { ++beeps; }

    int attentionRequests = 0;
    int beeps = 0;
};
