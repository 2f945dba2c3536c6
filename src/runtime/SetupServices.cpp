/*
 * Fills the struct with lambdas over the shared key store, machine identity and location service,
 * each of which is fetched when the lambda runs and not when defaults() is called.
 */
#include "runtime/SetupServices.h"

#include "platform/GeminiKeyManager.h"
#include "platform/LocationService.h"
#include "core/Logger.h"
#include "core/MachineIdentity.h"

SetupServices SetupServices::defaults()
{
    SetupServices s;
    s.apiKey = [] { return GeminiKeyManager::shared().apiKey(); };
    s.saveApiKey = [](const QString &key) {
        QString error;
        if (GeminiKeyManager::shared().save(key, &error))
            return QString();
        Logger::shared().log(QStringLiteral("Setup"), LogLevel::error, QStringLiteral("Could not store the Gemini key: ") + error);
        // An empty return means success, so a refusal that gives no text needs a reason put in its
        // place.
        return error.isEmpty() ? QStringLiteral("the key store refused it") : error;
    };
    s.machineId = [] { return MachineIdentity::shared().machineId(); };
    s.requestLocation = [](LocationCompletion completion) {
        LocationService::shared().fetchLocation(
            [completion](std::optional<QString> location, std::optional<QString>, std::optional<QString>) {
                if (completion)
                    completion(location.value_or(QString()),
                        location ? QString() : LocationService::shared().lastFailure());
            });
    };
    return s;
}
