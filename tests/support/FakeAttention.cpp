/*
 * Installs itself as the shared Attention when built and clears it when destroyed.
 */
#include "support/FakeAttention.h"

FakeAttention::FakeAttention()
{
    Attention::setShared(this);
}

FakeAttention::~FakeAttention()
{
    Attention::setShared(nullptr);
}
