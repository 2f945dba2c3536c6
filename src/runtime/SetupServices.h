#pragma once

#include <QString>

#include <functional>

// What the setup window uses of the application's core services: the language-model key in the
// key store, the machine's identifier and the one-shot location lookup. defaults() wires the
// application's shared services; tests pass their own.
struct SetupServices {
    // The stored key, trimmed; empty when there is none.
    std::function<QString()> apiKey;
    // Stores the key trimmed; blank text deletes it. Returns why the key store refused, else empty.
    std::function<QString(const QString &key)> saveApiKey;
    std::function<QString()> machineId;
    // Looks the user's place up once; the service stores the text under "vesk_user_location" before
    // it calls back with the text, or with nothing and why nothing was found.
    using LocationCompletion = std::function<void(const QString &location, const QString &failure)>;
    std::function<void(LocationCompletion completion)> requestLocation;

    static SetupServices defaults();
};
