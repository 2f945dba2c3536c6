/*
 * Keeps two copies of a widget's decoration values, the model that setters write and the
 * presentation that is drawn, and moves the second toward the first. Setters of the animatable
 * properties go through set(), which writes both copies at once or starts a tween on the
 * presentation, depending on the AnimationContext group current at that moment. Keyframe
 * animations are stored apart from the tweens and mixed in only when presentation() is read, so
 * they alter neither copy. The changed() signal tells the LayerEffect installed by ensure() to
 * repaint.
 */
#include "design/Layer.h"

#include "design/LayerEffect.h"

#include <QVariantAnimation>
#include <QWidget>

Layer::Layer(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    // of() finds the layer by this object name, so the two literals must stay equal.
    setObjectName(QStringLiteral("quovell_layer"));
}

Layer *Layer::of(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    // Only direct children are searched, so the layer of a nested widget is not mistaken for this
    // widget's own.
    return widget->findChild<Layer *>(QStringLiteral("quovell_layer"), Qt::FindDirectChildrenOnly);
}

Layer *Layer::ensure(QWidget *widget)
{
    if (Layer *existing = of(widget))
        return existing;
    auto *layer = new Layer(widget);
    // A widget holds one graphics effect: this hands it ownership of the new one and deletes any
    // effect set before.
    widget->setGraphicsEffect(new LayerEffect(layer));
    return layer;
}

Layer::State Layer::presentation() const
{
    State s = m_present;
    for (auto *anim : m_keyframes) {
        // A running keyframe value replaces the translation instead of adding to it: values 0, 8,
        // 0 on a layer resting at 20 draw it between 0 and 8.
        if (anim->state() == QAbstractAnimation::Running)
            s.translationX = anim->currentValue().toReal();
    }
    return s;
}

void Layer::setMasksToBounds(bool m)
{
    // A bool is not tweened, so both copies are written here; otherwise the drawn value would lag
    // until finishAnimations().
    m_model.masksToBounds = m;
    m_present.masksToBounds = m;
    emit changed();
}

QVariant Layer::read(const State &s, Property p)
{
    switch (p) {
    case BackgroundColor: return s.backgroundColor;
    case BorderColor: return s.borderColor;
    case BorderWidth: return s.borderWidth;
    case CornerRadius: return s.cornerRadius;
    case Scale: return s.scale;
    case TranslationX: return s.translationX;
    case ShadowColor: return s.shadowColor;
    case ShadowOpacity: return s.shadowOpacity;
    case ShadowOffset: return s.shadowOffset;
    case ShadowRadius: return s.shadowRadius;
    }
    return {};
}

void Layer::write(State &s, Property p, const QVariant &v)
{
    switch (p) {
    case BackgroundColor: s.backgroundColor = v.value<QColor>(); break;
    case BorderColor: s.borderColor = v.value<QColor>(); break;
    case BorderWidth: s.borderWidth = v.toReal(); break;
    case CornerRadius: s.cornerRadius = v.toReal(); break;
    case Scale: s.scale = v.toReal(); break;
    case TranslationX: s.translationX = v.toReal(); break;
    case ShadowColor: s.shadowColor = v.value<QColor>(); break;
    case ShadowOpacity: s.shadowOpacity = v.toReal(); break;
    case ShadowOffset: s.shadowOffset = v.toPointF(); break;
    case ShadowRadius: s.shadowRadius = v.toReal(); break;
    }
}

QVariant Layer::modelValue(Property p) const
{
    return read(m_model, p);
}

void Layer::set(Property p, const QVariant &value)
{
    write(m_model, p, value);
    if (auto *old = m_tweens.take(p)) {
        old->stop();
        // Deleted later, because this call may come from a slot of changed() that the same
        // animation is raising.
        old->deleteLater();
    }
    const auto group = AnimationContext::current();
    // Without a group the value jumps, and m_last is left alone, so lastAnimation() still reports
    // the earlier tween.
    if (!group || group->duration <= 0) {
        write(m_present, p, value);
        emit changed();
        return;
    }
    // Starts from what is on screen: a scale stopped at 1.1 on its way to 1.2 and now set to 1.0
    // runs from 1.1, without a jump.
    QVariant from = read(m_present, p);
    QVariant to = value;
    // A colour tweened from or to "none" fades through the transparent version of the other.
    if (from.userType() == QMetaType::QColor || to.userType() == QMetaType::QColor) {
        QColor f = from.value<QColor>(), t = to.value<QColor>();
        if (!f.isValid() && t.isValid()) { f = t; f.setAlpha(0); }
        if (!t.isValid() && f.isValid()) { t = f; t.setAlpha(0); }
        from = f.isValid() ? QVariant(f) : QVariant(QColor(Qt::transparent));
        to = t.isValid() ? QVariant(t) : QVariant(QColor(Qt::transparent));
    }
    m_last[p] = AnimationInfo{group->duration, group->timing};
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(from);
    anim->setEndValue(to);
    // Seconds become whole milliseconds, rounded and at least 1: 0.15 gives 150, 0.0002 gives 1.
    anim->setDuration(qMax(1, int(group->duration * 1000 + 0.5)));
    anim->setEasingCurve(group->timing.value_or(Easing::standard()));
    connect(anim, &QVariantAnimation::valueChanged, this, [this, p](const QVariant &v) {
        write(m_present, p, v);
        emit changed();
    });
    connect(anim, &QVariantAnimation::finished, this, [this, p, anim] {
        // Only the tween still registered for the property may settle it; a replaced one must not
        // remove its successor.
        if (m_tweens.value(p) == anim) {
            m_tweens.remove(p);
            // Copies the exact model value, since a tween to "none" ends on a transparent colour
            // and the model holds an invalid one.
            write(m_present, p, read(m_model, p));
            emit changed();
        }
        anim->deleteLater();
    });
    m_tweens.insert(p, anim);
    write(m_present, p, from);
    anim->start();
}

void Layer::addTranslationKeyframes(const QList<qreal> &values, double duration, const QEasingCurve &timing,
                                    const QString &key)
{
    if (values.isEmpty())
        return;
    if (auto *old = m_keyframes.take(key)) {
        old->stop();
        old->deleteLater();
    }
    auto *anim = new QVariantAnimation(this);
    const int n = values.size();
    // Spreads the values over 0 to 1: five of them land at 0, 0.25, 0.5, 0.75 and 1. A single
    // value is put at both ends, which avoids dividing by zero and holds it for the whole
    // duration.
    for (int i = 0; i < n; ++i)
        anim->setKeyValueAt(n == 1 ? 1.0 : qreal(i) / (n - 1), values[i]);
    if (n == 1)
        anim->setKeyValueAt(0.0, values[0]);
    anim->setDuration(qMax(1, int(duration * 1000 + 0.5)));
    anim->setEasingCurve(timing);
    connect(anim, &QVariantAnimation::valueChanged, this, [this] { emit changed(); });
    connect(anim, &QVariantAnimation::finished, this, [this, key, anim] {
        if (m_keyframes.value(key) == anim)
            m_keyframes.remove(key);
        anim->deleteLater();
        // With the entry gone, presentation() falls back to the stored translation, which needs
        // one more repaint.
        emit changed();
    });
    m_keyframes.insert(key, anim);
    anim->start();
}

QVariantAnimation *Layer::animation(const QString &key) const
{
    // Null when the key has no animation. The object is deleted once it finishes or is replaced,
    // so callers should not keep the pointer.
    return m_keyframes.value(key);
}

std::optional<Layer::AnimationInfo> Layer::lastAnimation(Property p) const
{
    auto it = m_last.find(p);
    if (it == m_last.end())
        return std::nullopt;
    return *it;
}

bool Layer::isAnimating() const
{
    return !m_tweens.isEmpty() || !m_keyframes.isEmpty();
}

void Layer::finishAnimations()
{
    // The hash is emptied before the copy is walked, so a finished handler raised by stop() finds
    // no entry of its own and leaves the presentation alone.
    const auto tweens = m_tweens;
    m_tweens.clear();
    for (auto *a : tweens) {
        a->stop();
        a->deleteLater();
    }
    const auto frames = m_keyframes;
    m_keyframes.clear();
    for (auto *a : frames) {
        a->stop();
        a->deleteLater();
    }
    // Stopping leaves tweened values where they were, so the model is copied over them.
    m_present = m_model;
    emit changed();
}
