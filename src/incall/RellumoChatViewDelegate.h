#pragma once

#include "incall/RLChatMessage.h"

class RellumoChatView;

// The call chat's menu actions, reported to the in-call screen.
class RellumoChatViewDelegate {
public:
    virtual ~RellumoChatViewDelegate() = default;
    virtual void chatViewDidRequestPin(RellumoChatView *chatView, const RLChatMessage &message) = 0;
    // The message's text is already on the clipboard.
    virtual void chatViewDidCopyMessage(RellumoChatView *chatView, const RLChatMessage &message) = 0;
};
