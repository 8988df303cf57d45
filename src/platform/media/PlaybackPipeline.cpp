/*
 * Plays one item through a playbin whose audio ends in a bin of a volume element and an output
 * sink. build() makes the elements and sets m_built last; until then the controls and queries
 * below leave the elements alone, and setVolume() just stores its level. While data flows, a probe
 * on the source records how much was fetched and a signal handler keeps the audio parser, which
 * fetchedFraction() and estimatedDuration() read from another thread. Refused state changes and
 * seeks are posted on the bus rather than returned. shutdown() stops the streaming threads before
 * the destructor releases the references.
 */
#include "PlaybackPipeline.h"

#include "GstBusRelay.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstring>

namespace {

// playbin's GstPlayFlags: audio only; no video, subtitles or software volume of its own. Not
// its download buffer: that holds a slow stream back until nearly all of it is there.
constexpr guint kPlayFlagAudio = 0x2;

// On the source's streaming thread: how far into the item its data has come.
GstPadProbeReturn countFetched(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *fetch = static_cast<PlaybackPipeline::Fetch *>(data);
    // A buffer that carries an offset sets the mark outright, so after a seek the mark may jump
    // either way. One without an offset is added on: with reach at 4096, a buffer of 4096 bytes
    // moves it to 8192.
    auto account = [fetch](GstBuffer *buffer) {
        const qint64 size = qint64(gst_buffer_get_size(buffer));
        const qint64 start = GST_BUFFER_OFFSET_IS_VALID(buffer) ? qint64(GST_BUFFER_OFFSET(buffer)) : fetch->reach.load();
        fetch->reach = start + size;
    };
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        account(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint n = 0; n < gst_buffer_list_length(list); ++n)
            account(gst_buffer_list_get(list, n));
    }
    // The source may not know its size when the first data passes, so the question is repeated on
    // later probes until a positive answer is stored.
    if (fetch->size.load() <= 0) {
        gint64 size = 0;
        GstElement *source = GST_ELEMENT(gst_pad_get_parent(pad));
        if (source && gst_element_query_duration(source, GST_FORMAT_BYTES, &size) && size > 0)
            fetch->size = size;
        if (source)
            gst_object_unref(source);
    }
    // The data passes on unchanged and the probe stays in place for the next buffer.
    return GST_PAD_PROBE_OK;
}

// The source's class depends on the address's scheme, so each property is looked up before it is
// set; setting one that the class lacks would only log a warning.
void setUpSource(GstElement *, GstElement *source, gpointer data)
{
    const auto *setup = static_cast<const PlaybackPipeline::SourceSetup *>(data);
    // The player's own no-data rule decides when a silent server has failed.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout"))
        g_object_set(source, "timeout", 0u, nullptr);
    // The authorities the rest of the application trusts; verification itself stays on.
    if (!setup->authorities.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(source), "ssl-ca-file"))
        g_object_set(source, "ssl-ca-file", setup->authorities.constData(), nullptr);
    // The probe keeps a plain pointer to the pipeline's m_fetch, so streaming must have ended
    // before the pipeline is destroyed. A source without a static src pad is not counted, and the
    // fetched fraction then stays unknown.
    if (GstPad *pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), &countFetched,
                          setup->fetch, nullptr);
        gst_object_unref(pad);
    }
}

// Keeps the first element whose factory class names both words, as "Codec/Parser/Audio" does;
// later matches are ignored.
void rememberParser(GstElement *, GstElement *element, gpointer data)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !strstr(klass, "Parser") || !strstr(klass, "Audio"))
        return;
    auto *parser = static_cast<std::atomic<GstElement *> *>(data);
    GstElement *none = nullptr;
    // The reference is taken before the pointer is published, so a reader cannot find an element
    // this object does not yet hold. If another parser was stored first, the reference is given
    // back.
    gst_object_ref(element);
    if (!parser->compare_exchange_strong(none, element))
        gst_object_unref(element);
}

} // namespace

// Only stores what build() will need. m_sourceSetup keeps the address of this object's own
// m_fetch, so the object has to stay where it is.
PlaybackPipeline::PlaybackPipeline(quint64 id, QByteArray uri, OutputMaker output, double volume,
                                   std::shared_ptr<GstBusRelay> relay, QByteArray authorities)
    : m_id(id)
    , m_uri(std::move(uri))
    , m_makeOutput(std::move(output))
    , m_volumeLevel(volume)
    , m_relay(std::move(relay))
    , m_sourceSetup{&m_fetch, std::move(authorities)}
{
}

void PlaybackPipeline::build()
{
    GstElement *output = m_makeOutput ? m_makeOutput() : nullptr;
    if (!output)
        output = gst_element_factory_make("fakesink", nullptr);
    m_playbin = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr)));
    m_sinkBin = GST_ELEMENT(gst_object_ref_sink(gst_bin_new(nullptr)));
    // A plain reference leaves the element floating, so the bin's own add sinks that floating
    // reference and this object is left with one of its own to release in the destructor.
    m_volume = GST_ELEMENT(gst_object_ref(gst_element_factory_make("volume", nullptr)));
    m_output = GST_ELEMENT(gst_object_ref(output));
    g_object_set(m_volume, "volume", m_volumeLevel, nullptr);
    gst_bin_add_many(GST_BIN(m_sinkBin), m_volume, m_output, nullptr);
    gst_element_link(m_volume, m_output);
    // A bin has no pads by itself. The ghost pad gives playbin something to link to, and
    // duration() later asks its question through it.
    GstPad *volumeSink = gst_element_get_static_pad(m_volume, "sink");
    gst_element_add_pad(m_sinkBin, gst_ghost_pad_new("sink", volumeSink));
    gst_object_unref(volumeSink);

    g_object_set(m_playbin, "uri", m_uri.constData(), "audio-sink", m_sinkBin, "flags", kPlayFlagAudio, nullptr);
    g_signal_connect(m_playbin, "source-setup", G_CALLBACK(setUpSource), &m_sourceSetup);
    g_signal_connect(m_playbin, "element-setup", G_CALLBACK(rememberParser), &m_parser);
    GstBus *bus = gst_element_get_bus(m_playbin);
    // Attached before m_built is set, and so before setPlaying() can cause any message.
    m_relay->attach(bus, m_id);
    gst_object_unref(bus);
    // Pairs with the acquiring loads in position() and duration(): a thread that reads true here
    // also sees the element pointers written above.
    m_built.store(true, std::memory_order_release);
}

PlaybackPipeline::~PlaybackPipeline()
{
    shutdown(); // a no-op once done
    // Released after shutdown(), when no signal handler is left that could store another parser.
    if (GstElement *parser = m_parser.load())
        gst_object_unref(parser);
    if (!m_built)
        return;
    gst_object_unref(m_output);
    gst_object_unref(m_volume);
    gst_object_unref(m_sinkBin);
    gst_object_unref(m_playbin);
}

void PlaybackPipeline::setPlaying(bool playing)
{
    if (!m_built)
        return;
    // Only an immediate refusal is handled here. A change still under way also passes this test,
    // and a failure later on arrives over the bus.
    if (gst_element_set_state(m_playbin, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE)
        return;
    // Elements post their own error as a rule; this one makes sure the item fails.
    GError *error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE, "the item cannot be opened");
    // The message copies the error, so the original is still freed below; posting takes over the
    // message itself.
    gst_element_post_message(m_playbin, gst_message_new_error(GST_OBJECT(m_playbin), error, nullptr));
    g_error_free(error);
}

void PlaybackPipeline::seek(double seconds)
{
    if (!m_built)
        return;
    // A server that takes no ranges would fail the whole item on a seek; ask first.
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_TIME);
    // Stays FALSE when nothing answers the query, so an unanswered question counts as a refusal.
    gboolean seekable = FALSE;
    if (gst_element_query(m_playbin, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    if (seekable
        && gst_element_seek_simple(m_playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH),
                                   gint64(seconds * double(GST_SECOND))))
        return;
    // A stream that cannot seek: the main thread learns that no seek is under way.
    gst_element_post_message(m_playbin, gst_message_new_application(GST_OBJECT(m_playbin),
                                                                    gst_structure_new_empty(kSeekRefused)));
}

// The fallback fakesink has no device property and is left as it is.
void PlaybackPipeline::moveToDevice(const QString &id)
{
    if (!m_built)
        return;
    // pulsesink moves its running stream when the device changes.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(m_output), "device"))
        g_object_set(m_output, "device", id.toUtf8().constData(), nullptr);
}

void PlaybackPipeline::shutdown()
{
    if (!m_built)
        return;
    // Waits for the streaming threads to stop: never on the main thread.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    // Handlers are found by the data pointer they were connected with, so these two must match the
    // pointers passed in build(). With the state at NULL, no streaming thread is still emitting
    // the signals.
    g_signal_handlers_disconnect_by_data(m_playbin, &m_parser);
    g_signal_handlers_disconnect_by_data(m_playbin, &m_sourceSetup);
    GstBus *bus = gst_element_get_bus(m_playbin);
    GstBusRelay::detach(bus);
    gst_object_unref(bus);
}

// Leaves seconds untouched when it returns false, which includes the time before build() has
// finished.
bool PlaybackPipeline::position(double &seconds) const
{
    if (!m_built.load(std::memory_order_acquire))
        return false;
    gint64 value = 0;
    if (!gst_element_query_position(m_sinkBin, GST_FORMAT_TIME, &value) || value < 0)
        return false;
    seconds = double(value) / double(GST_SECOND);
    return true;
}

bool PlaybackPipeline::duration(double &seconds) const
{
    if (!m_built.load(std::memory_order_acquire))
        return false;
    GstPad *pad = gst_element_get_static_pad(m_sinkBin, "sink");
    gint64 value = 0;
    // Asks whatever feeds the sink bin. A duration of zero is treated as not yet known.
    const bool known = gst_pad_peer_query_duration(pad, GST_FORMAT_TIME, &value) && value > 0;
    gst_object_unref(pad);
    if (known)
        seconds = double(value) / double(GST_SECOND);
    return known;
}

bool PlaybackPipeline::estimatedDuration(double &seconds) const
{
    GstElement *parser = m_parser.load();
    double position = 0;
    if (!parser || !this->position(position) || position <= 0)
        return false;
    GstPad *sink = gst_element_get_static_pad(parser, "sink");
    GstPad *source = gst_element_get_static_pad(parser, "src");
    gint64 bytes = 0;
    gint64 value = 0;
    // Takes the item's whole length in bytes from upstream of the parser and has the parser turn
    // it into time at its average rate: 4,000,000 bytes at 16,000 bytes a second give 250 seconds.
    const bool known = sink && source && gst_pad_peer_query_duration(sink, GST_FORMAT_BYTES, &bytes) && bytes > 0
                       && gst_pad_query_convert(source, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &value) && value > 0;
    if (sink)
        gst_object_unref(sink);
    if (source)
        gst_object_unref(source);
    if (known)
        seconds = double(value) / double(GST_SECOND);
    return known;
}

double PlaybackPipeline::fetchedFraction() const
{
    const qint64 size = m_fetch.size;
    // With 3 of 12 million bytes reached this gives 0.25. The cap covers a mark that runs past the
    // announced size.
    return size > 0 ? std::min(1.0, double(m_fetch.reach) / double(size)) : -1;
}

void PlaybackPipeline::setVolume(double volume)
{
    // Stored even before the elements exist, so that build() starts the volume element at the
    // latest level.
    m_volumeLevel = volume;
    if (!m_built)
        return;
    g_object_set(m_volume, "volume", volume, nullptr);
}
