/*
 * Plays shrinking sideways offsets on a view's layer, ending at offset zero.
 */
#include "design/Shake.h"

#include "design/Layer.h"

void shake(QWidget *view)
{
    Layer *layer = Layer::of(view);
    if (!layer)
        return;
    layer->addTranslationKeyframes({-8, 8, -6, 6, -4, 4, -2, 2, 0}, 0.4, Easing::easeOut(), QStringLiteral("shake"));
}
