#include "runtime/SetupServices.h"

SetupServices SetupServices::defaults()
{
    return {};
}
