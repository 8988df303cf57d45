#include "UIAnimation.h"

#include "UILogging.h"

#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// A widget's opacity and scale, drawn from the widget's own rendering. One effect carries both,
// since a widget has room for a single graphics effect and screens fade and grow the same views.
class LayerEffect : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
    Q_PROPERTY(qreal scale READ scale WRITE setScale)

public:
    explicit LayerEffect(QWidget *widget)
        : m_widget(widget)
    {
    }

    qreal opacity() const { return m_opacity; }
    qreal scale() const { return m_scale; }

    void setOpacity(qreal opacity)
    {
        opacity = std::clamp(opacity, 0.0, 1.0);
        if (opacity == m_opacity)
            return;
        m_opacity = opacity;
        updateInput();
        update();
    }

    void setScale(qreal scale)
    {
        scale = std::max(scale, 0.0);
        if (scale == m_scale)
            return;
        m_scale = scale;
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        if (m_scale <= 1.0)
            return rect;
        // Drawn larger than the widget: the area to repaint grows with it.
        const QPointF centre = rect.center();
        return QRectF(centre.x() - rect.width() * m_scale / 2, centre.y() - rect.height() * m_scale / 2,
                      rect.width() * m_scale, rect.height() * m_scale);
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0.0 || m_scale <= 0.0)
            return;
        if (m_opacity >= 1.0 && m_scale == 1.0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    // A view faded out all but completely lets clicks through to what lies beneath it. A widget
    // that was already transparent for input stays so.
    void updateInput()
    {
        if (!m_widget)
            return;
        const bool transparent = m_opacity < 0.01;
        if (transparent && !m_tookInput && !m_widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            m_tookInput = true;
        } else if (!transparent && m_tookInput) {
            m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            m_tookInput = false;
        }
    }

    QPointer<QWidget> m_widget;
    qreal m_opacity = 1.0;
    qreal m_scale = 1.0;
    bool m_tookInput = false;
};

void completeLater(UIAnimation::Completion completion, bool finished)
{
    if (!completion || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [completion = std::move(completion), finished] { completion(finished); },
                              Qt::QueuedConnection);
}

void dropLayerAtRest(QWidget *widget);

// The animation running on one property of one widget. A child of the widget, so that it ends
// (not finished) when the widget is destroyed.
class RunningAnimation : public QObject
{
    Q_OBJECT

public:
    RunningAnimation(QWidget *widget, QByteArray property, QAbstractAnimation *animation,
                     UIAnimation::Completion completion)
        : QObject(widget)
        , m_property(std::move(property))
        , m_animation(animation)
        , m_completion(std::move(completion))
    {
        animation->setParent(this);
        // Also when something else stops it: Qt stops a property animation when another one of
        // the same property of the same object starts, wherever that one comes from.
        connect(animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
            if (state != QAbstractAnimation::Stopped || m_ended)
                return;
            end(m_animation->currentTime() >= m_animation->totalDuration());
            deleteLater();
        });
        animation->start();
    }

    ~RunningAnimation() override { end(false, false); }

    const QByteArray &property() const { return m_property; }
    bool hasEnded() const { return m_ended; }

    // Stops the animation where it is, unless it ran out, and hands its completion to the event
    // loop.
    void end(bool finished, bool dropLayerAfter = true)
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_animation) {
            m_animation->disconnect(this);
            m_animation->stop();
        }
        completeLater(std::exchange(m_completion, {}), finished);
        // After the completion, which may start the next animation of the same view.
        if (dropLayerAfter && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [widget = QPointer<QWidget>(qobject_cast<QWidget *>(parent()))] {
                    if (widget)
                        dropLayerAtRest(widget);
                },
                Qt::QueuedConnection);
        }
    }

private:
    QByteArray m_property;
    QPointer<QAbstractAnimation> m_animation;
    UIAnimation::Completion m_completion;
    bool m_ended = false;
};

void stopRunning(QWidget *widget, const QByteArray &property)
{
    const QObjectList children = widget->children();
    for (QObject *child : children) {
        auto *running = qobject_cast<RunningAnimation *>(child);
        if (running && !running->hasEnded() && running->property() == property) {
            running->end(false);
            running->deleteLater();
        }
    }
}

// A view at full opacity and size draws without its layer. Qt does not paint effects inside
// effects well (the inner ones fail to get their painter), so a layer stays only while it is needed.
void dropLayerAtRest(QWidget *widget)
{
    auto *layer = qobject_cast<LayerEffect *>(widget->graphicsEffect());
    if (!layer || layer->opacity() != 1.0 || layer->scale() != 1.0)
        return;
    const QObjectList children = widget->children();
    for (QObject *child : children) {
        auto *running = qobject_cast<RunningAnimation *>(child);
        if (running && !running->hasEnded())
            return;
    }
    widget->setGraphicsEffect(nullptr);
}

LayerEffect *layerOf(QWidget *widget, bool create)
{
    QGraphicsEffect *effect = widget->graphicsEffect();
    if (auto *layer = qobject_cast<LayerEffect *>(effect))
        return layer;
    if (effect) {
        qCWarning(lcUI) << widget << "already has a graphics effect of its own; its opacity and scale stay";
        return nullptr;
    }
    if (!create)
        return nullptr;
    auto *layer = new LayerEffect(widget);
    widget->setGraphicsEffect(layer);
    return layer;
}

void animate(QWidget *widget, QObject *target, const QByteArray &property, const QVariant &to,
             const UIAnimation::Timing &timing, UIAnimation::Completion completion)
{
    stopRunning(widget, property);
    if (timing.durationMs <= 0 && timing.delayMs <= 0) {
        target->setProperty(property.constData(), to);
        completeLater(std::move(completion), true);
        return;
    }
    auto *change = new QPropertyAnimation(target, property);
    change->setDuration(std::max(timing.durationMs, 0));
    change->setEndValue(to);
    change->setEasingCurve(timing.curve);
    QAbstractAnimation *animation = change;
    if (timing.delayMs > 0) {
        auto *group = new QSequentialAnimationGroup;
        group->addPause(timing.delayMs);
        group->addAnimation(change);
        animation = group;
    }
    new RunningAnimation(widget, property, animation, std::move(completion));
}

const QByteArray kOpacity = QByteArrayLiteral("opacity");
const QByteArray kScale = QByteArrayLiteral("scale");
const QByteArray kGeometry = QByteArrayLiteral("geometry");

} // namespace

namespace UIAnimation {

void animateOpacity(QWidget *widget, qreal to, const Timing &timing, Completion completion)
{
    LayerEffect *layer = widget ? layerOf(widget, true) : nullptr;
    if (!layer) {
        completeLater(std::move(completion), false);
        return;
    }
    animate(widget, layer, kOpacity, QVariant(std::clamp(to, 0.0, 1.0)), timing, std::move(completion));
}

void animateFrame(QWidget *widget, const QRect &to, const Timing &timing, Completion completion)
{
    if (!widget) {
        completeLater(std::move(completion), false);
        return;
    }
    animate(widget, widget, kGeometry, QVariant(to), timing, std::move(completion));
}

void animateScale(QWidget *widget, qreal to, const Timing &timing, Completion completion)
{
    LayerEffect *layer = widget ? layerOf(widget, true) : nullptr;
    if (!layer) {
        completeLater(std::move(completion), false);
        return;
    }
    animate(widget, layer, kScale, QVariant(std::max(to, 0.0)), timing, std::move(completion));
}

void setOpacity(QWidget *widget, qreal opacity)
{
    if (!widget)
        return;
    stopRunning(widget, kOpacity);
    if (LayerEffect *layer = layerOf(widget, opacity != 1.0))
        layer->setOpacity(opacity);
    dropLayerAtRest(widget);
}

void setFrame(QWidget *widget, const QRect &frame)
{
    if (!widget)
        return;
    stopRunning(widget, kGeometry);
    widget->setGeometry(frame);
}

void setScale(QWidget *widget, qreal scale)
{
    if (!widget)
        return;
    stopRunning(widget, kScale);
    if (LayerEffect *layer = layerOf(widget, scale != 1.0))
        layer->setScale(scale);
    dropLayerAtRest(widget);
}

qreal opacity(const QWidget *widget)
{
    const auto *layer = widget ? qobject_cast<const LayerEffect *>(widget->graphicsEffect()) : nullptr;
    return layer ? layer->opacity() : 1.0;
}

qreal scale(const QWidget *widget)
{
    const auto *layer = widget ? qobject_cast<const LayerEffect *>(widget->graphicsEffect()) : nullptr;
    return layer ? layer->scale() : 1.0;
}

} // namespace UIAnimation

#include "UIAnimation.moc"
