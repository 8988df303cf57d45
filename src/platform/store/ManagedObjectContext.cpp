/*
 * Keeps the objects of a data model in memory and mirrors them in an SQLite file. Opening checks
 * or creates the schema, then loads every record and link, so lookups afterwards read the
 * in-memory stores and their indexes without SQL. Edits are gathered in pending collections of
 * inserted, updated and deleted objects and changed links. save() writes these in one transaction
 * and clears them after the commit succeeds. When the file cannot be opened the context still
 * works, but starts empty and cannot save. Use is bound to the thread that constructed it.
 */
#include "ManagedObjectContext.h"

#include "AppConfig.h"
#include "DocumentsDirectory.h"
#include "SharedInstance.h"
#include "StoreLogging.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Long enough to ride out another connection's commit, short enough not to hang the launch.
constexpr int kBusyTimeoutMs = 2000;

// Table and column names cannot be bound as SQL parameters, so they are spliced into the text
// through this function. Inner quotes are doubled: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::String: return QStringLiteral("TEXT");
    case AttributeType::Binary:
    case AttributeType::Transformable: return QStringLiteral("BLOB");
    // Integers, booleans and dates all land here, matching bindValue(), which stores each of them
    // as a 64-bit integer.
    default: return QStringLiteral("INTEGER");
    }
}

// Here column is the number of the SQL parameter and counts from 1, whereas columnValue() counts
// result columns from 0. An invalid variant stands for an absent value and is stored as NULL.
bool bindValue(sqlite3_stmt *statement, int column, AttributeType type, const QVariant &value)
{
    if (!value.isValid())
        return sqlite3_bind_null(statement, column) == SQLITE_OK;
    switch (type) {
    case AttributeType::String: {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy. It is needed because utf8 is destroyed
        // on return, before the statement is stepped.
        return sqlite3_bind_text(statement, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return sqlite3_bind_int64(statement, column, value.toLongLong()) == SQLITE_OK;
    case AttributeType::Boolean:
        return sqlite3_bind_int64(statement, column, value.toBool() ? 1 : 0) == SQLITE_OK;
    // Dates are stored as milliseconds since the epoch, so 1.5 seconds past it becomes 1500. The
    // instant survives but the time zone does not: columnValue() returns the date in UTC.
    case AttributeType::Date:
        return sqlite3_bind_int64(statement, column, value.toDateTime().toMSecsSinceEpoch()) == SQLITE_OK;
    case AttributeType::Binary:
    case AttributeType::Transformable: {
        QByteArray bytes;
        if (type == AttributeType::Binary) {
            bytes = value.toByteArray();
        } else {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // The stream version is pinned to the same value here and in columnValue(). Changing
            // just one of them, or moving both, could make blobs already in a store unreadable.
            stream.setVersion(QDataStream::Qt_6_4);
            stream << value;
        }
        // A zero-length blob keeps an empty value distinct from an absent one, which is stored as
        // NULL.
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(statement, column, 0) == SQLITE_OK;
        return sqlite3_bind_blob(statement, column, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
    return false;
}

// The inverse of bindValue(): NULL comes back as an invalid variant, and other values are rebuilt
// according to the attribute's type instead of the column's storage class.
QVariant columnValue(sqlite3_stmt *statement, int column, AttributeType type)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::String: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        // The byte count is asked for after the text, because fetching the text may convert the
        // value and so change its length.
        const int size = sqlite3_column_bytes(statement, column);
        return QString::fromUtf8(text ? text : "", size);
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        // matching() puts the wanted value through the same normalization, so both sides of its
        // equality test have the same form.
        return normalizedAttributeValue(type, QVariant(qlonglong(sqlite3_column_int64(statement, column))));
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
    case AttributeType::Binary:
    case AttributeType::Transformable: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // SQLite returns a null pointer for a zero-length blob, so an empty literal takes its
        // place together with size 0.
        const QByteArray bytes(data ? data : "", size);
        if (type == AttributeType::Binary)
            return bytes;
        QVariant value;
        QDataStream stream(bytes);
        stream.setVersion(QDataStream::Qt_6_4);
        stream >> value;
        return value;
    }
    }
    return {};
}

// Returns a negative, zero or positive result for findAll()'s sort. Both operands must belong to
// an attribute of the given type.
int compareValues(AttributeType type, const QVariant &a, const QVariant &b)
{
    // With a absent and b present this gives 0 - 1 = -1, and two absent values give 0. A
    // descending sort reverses the test, so absent values then come last.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid()); // absent first
    switch (type) {
    case AttributeType::String:
        return a.toString().compare(b.toString());
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean: {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        // The values are compared rather than subtracted, since the difference of two 64-bit
        // integers can overflow and does not fit the int result.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AttributeType::Date: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AttributeType::Binary:
        return a.toByteArray().compare(b.toByteArray());
    // Transformable values have no order here. All of them count as equal, so a stable sort leaves
    // them as they were.
    case AttributeType::Transformable:
        return 0;
    }
    return 0;
}

} // namespace

// Builds one EntityStore per entity even if the file is never opened, so lookups and inserts work
// on a context without a database. The stores keep raw entity pointers, which stay valid because
// m_model shares ownership of the model.
ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model, const QString &storePath)
    : m_model(std::move(model))
    , m_storePath(storePath)
    , m_thread(QThread::currentThread())
{
    for (const auto &entity : m_model->entities()) {
        EntityStore store;
        store.entity = entity.get();
        // Each attribute gets an index slot, whether indexed or not, so the attribute's position
        // can be used directly as the subscript.
        store.indexes.resize(size_t(entity->attributes().size()));
        m_stores.push_back(std::move(store));
    }
    if (!m_model->isValid()) {
        qCWarning(lcStore) << "the data model is inconsistent; the store is not opened";
        return;
    }
    // open() can fail halfway with a live connection, so closeStore() runs here. The null m_db it
    // leaves behind is what save() later checks.
    if (!open()) {
        closeStore();
        // Objects read before a late failure do not stay: the context starts empty.
        for (EntityStore &store : m_stores) {
            for (const auto &object : std::as_const(store.objects))
                object->detach();
            store.objects.clear();
            store.byPrimaryKey.clear();
            for (auto &index : store.indexes)
                index.clear();
        }
    }
}

// Pending changes are not saved here; call save() first to keep them. Callers may still hold
// shared pointers to records, whose m_context is a raw pointer to this object, so the records are
// detached before it goes away.
ManagedObjectContext::~ManagedObjectContext()
{
    for (EntityStore &store : m_stores) {
        for (const auto &object : std::as_const(store.objects))
            object->detach();
    }
    // deleteObject() has already taken these out of store.objects, so the loop above does not
    // reach them.
    for (const auto &object : std::as_const(m_deleted))
        object->detach();
    closeStore();
}

QString ManagedObjectContext::defaultStorePath()
{
    return applicationDataDirectory() + u'/' + AppConfig::applicationName() + QStringLiteral(".sqlite");
}

ManagedObjectStack::ManagedObjectStack(std::shared_ptr<const ManagedObjectModel> model, const QString &storePath)
{
    setUp(std::move(model), storePath);
}

ManagedObjectContext *ManagedObjectStack::setUp(std::shared_ptr<const ManagedObjectModel> model, const QString &storePath)
{
    // The old context is released before the new one is built. With the assignment alone, the new
    // context would be constructed first, and two connections could be open on the same file.
    m_context.reset();
    m_context = std::make_unique<ManagedObjectContext>(std::move(model), storePath);
    return m_context.get();
}

ManagedObjectContext *ManagedObjectContext::setupDefaultStack(std::shared_ptr<const ManagedObjectModel> model,
                                                              const QString &storePath)
{
    return SharedInstance<ManagedObjectStack>::require("ManagedObjectContext::setupDefaultStack")
        .setUp(std::move(model), storePath);
}

// Returns null while no ManagedObjectStack instance is available, so callers have to check the
// result.
ManagedObjectContext *ManagedObjectContext::defaultContext()
{
    const ManagedObjectStack *stack = SharedInstance<ManagedObjectStack>::get();
    return stack ? stack->context() : nullptr;
}

void ManagedObjectContext::cleanUpDefaultStack()
{
    if (ManagedObjectStack *stack = SharedInstance<ManagedObjectStack>::get())
        stack->cleanUp();
}

// --- opening ---------------------------------------------------------------------------------

void ManagedObjectContext::logStoreError(const char *what) const
{
    // The message comes from the connection's most recent error, so this must be called before
    // another SQLite call replaces it.
    qCWarning(lcStore).nospace() << what << " (" << m_storePath << "): "
                                    << (m_db ? sqlite3_errmsg(m_db) : "no database connection");
}

bool ManagedObjectContext::execute(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Prepares each distinct SQL text once and returns it reset, with its parameters cleared to NULL.
// The statement is shared: asking for the same text again resets it, so a caller must finish
// stepping one before requesting it anew. Returns null if the SQL does not compile, for instance
// because a table is missing.
sqlite3_stmt *ManagedObjectContext::statement(const QString &sql)
{
    sqlite3_stmt *&cached = m_statements[sql];
    if (!cached) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &cached, nullptr)
            != SQLITE_OK) {
            cached = nullptr;
            // The lookup above has already added an entry for this text. Removing it means a later
            // call tries to prepare the statement again.
            m_statements.remove(sql);
            return nullptr;
        }
    }
    // The result of the reset is ignored on purpose: it repeats the error of the previous run,
    // which says nothing about the next one.
    sqlite3_reset(cached);
    sqlite3_clear_bindings(cached);
    return cached;
}

// The steps depend on their order: the schema check, then the journal mode, then the
// per-connection settings, then loading. On failure the connection may remain open, and the
// constructor closes it.
bool ManagedObjectContext::open()
{
    if (m_storePath.isEmpty())
        return false;
    // SQLite creates a missing file but not the folders above it.
    QDir().mkpath(QFileInfo(m_storePath).path());

    const QByteArray path = QFile::encodeName(m_storePath);
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so it must not be used
    // from two threads at once. Even a failed open normally yields a handle, which provides the
    // error text and must still be closed.
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        logStoreError("the library store could not be opened");
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // SQLite may fall back to read-only access when the file is write-protected, and still report
    // success. Without this test the problem would not show until the first write.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        qCWarning(lcStore) << "the library store is read-only; it is not used:" << m_storePath;
        return false;
    }
    // The schema is checked before anything is written, so a file that is not ours stays as it was.
    if (!prepareSchema())
        return false;

    // The journal mode cannot switch to WAL inside a transaction, so this has to come after
    // prepareSchema() has committed.
    sqlite3_stmt *journal = statement(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!journal || sqlite3_step(journal) != SQLITE_ROW) {
        logStoreError("the library store's journal could not be set up");
        return false;
    }
    const QByteArray mode(reinterpret_cast<const char *>(sqlite3_column_text(journal, 0)));
    sqlite3_reset(journal);
    if (mode != "wal") // still durable with FULL sync, only slower
        qCWarning(lcStore) << "the library store keeps journal mode" << mode << "instead of WAL";
    // Foreign keys are set per connection, and the setting has no effect inside a transaction. The
    // join tables' ON DELETE CASCADE depends on it.
    if (!execute("PRAGMA synchronous=FULL") || !execute("PRAGMA foreign_keys=ON")) {
        logStoreError("the library store could not be configured");
        return false;
    }
    if (!loadObjects()) {
        logStoreError("the library store could not be read");
        return false;
    }
    return true;
}

// Accepts a file whose stored signature equals the model's, creates the tables in an empty one,
// and refuses anything else. There is no migration, so a changed signature makes existing stores
// unusable with the new model.
bool ManagedObjectContext::prepareSchema()
{
    // The write lock is taken before the tables are counted. Otherwise two processes could both
    // find the file empty and both try to create the schema.
    if (!execute("BEGIN IMMEDIATE")) {
        logStoreError("the library store could not be locked");
        return false;
    }
    const auto fail = [this](const char *what) {
        // Logged before the rollback, which would replace the connection's error message.
        logStoreError(what);
        execute("ROLLBACK");
        return false;
    };

    sqlite3_stmt *tables = statement(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables || sqlite3_step(tables) != SQLITE_ROW)
        return fail("the library store is not a readable database; it is left untouched");
    const bool empty = sqlite3_column_int64(tables, 0) == 0;
    sqlite3_reset(tables);

    if (!empty) {
        QString signature;
        sqlite3_stmt *metadata = statement(QStringLiteral("SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = ?"));
        // Preparing fails when the file has no Z_METADATA table. The signature then stays empty
        // and is compared like any other.
        if (metadata) {
            sqlite3_bind_text(metadata, 1, "model", -1, SQLITE_STATIC);
            if (sqlite3_step(metadata) == SQLITE_ROW)
                signature = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(metadata, 0)));
            sqlite3_reset(metadata);
        }
        if (signature != m_model->schemaSignature()) {
            qCWarning(lcStore) << "the library store was made with another data model; it is left untouched:"
                                  << m_storePath;
            execute("ROLLBACK");
            return false;
        }
        return execute("COMMIT") || fail("the library store could not be read");
    }

    QStringList ddl{QStringLiteral("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE TEXT)")};
    for (const auto &entity : m_model->entities()) {
        // An INTEGER PRIMARY KEY column is SQLite's rowid under another name. This lets
        // writeChanges() learn a new record's key from sqlite3_last_insert_rowid().
        QStringList columns{QStringLiteral("Z_PK INTEGER PRIMARY KEY")};
        for (const AttributeDescription &attribute : entity->attributes())
            columns.append(quoted(attribute.name) + u' ' + columnType(attribute.type));
        ddl.append(QStringLiteral("CREATE TABLE ") + quoted(entity->name()) + QStringLiteral(" (") + columns.join(u", ")
                   + u')');
    }
    for (const auto &entity : m_model->entities()) {
        for (int i = 0; i < entity->relationships().size(); ++i) {
            // A relationship and its inverse share one join table, created from the owning side
            // alone. Without this test the inverse could ask for the same table again.
            if (!entity->ownsJoinTable(i))
                continue;
            const QString source = quoted(entity->name());
            const QString destination = quoted(entity->destinationEntity(i)->name());
            const QString table = quoted(entity->joinTableName(i));
            // The composite primary key rules out duplicate links and serves lookups by source.
            // Deleting a record at either end also deletes its rows here.
            ddl.append(QStringLiteral("CREATE TABLE ") + table
                       + QStringLiteral(" (Z_SOURCE INTEGER NOT NULL REFERENCES ") + source
                       + QStringLiteral("(Z_PK) ON DELETE CASCADE, Z_DESTINATION INTEGER NOT NULL REFERENCES ")
                       + destination
                       + QStringLiteral("(Z_PK) ON DELETE CASCADE, PRIMARY KEY (Z_SOURCE, Z_DESTINATION)) WITHOUT ROWID"));
            // The primary key starts with Z_SOURCE and cannot serve a search by destination. This
            // index does, which also keeps the cascade from a deleted destination from scanning
            // the table.
            ddl.append(QStringLiteral("CREATE INDEX ") + quoted(entity->joinTableName(i) + QStringLiteral("_destination"))
                       + QStringLiteral(" ON ") + table + QStringLiteral(" (Z_DESTINATION)"));
        }
    }
    for (const QString &sql : std::as_const(ddl)) {
        if (!execute(sql.toUtf8().constData()))
            return fail("the library store's schema could not be created");
    }
    // The signature is written in the same transaction as the tables, so an interrupted creation
    // cannot leave tables without it.
    sqlite3_stmt *insert = statement(QStringLiteral("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES ('model', ?)"));
    const QByteArray signature = m_model->schemaSignature().toUtf8();
    if (!insert || sqlite3_bind_text(insert, 1, signature.constData(), int(signature.size()), SQLITE_TRANSIENT) != SQLITE_OK
        || sqlite3_step(insert) != SQLITE_DONE)
        return fail("the library store's schema could not be created");
    sqlite3_reset(insert);
    return execute("COMMIT") || fail("the library store's schema could not be created");
}

bool ManagedObjectContext::loadObjects()
{
    // One transaction around all the reads gives a single snapshot, so links and records match
    // even if another connection commits in between.
    if (!execute("BEGIN"))
        return false;
    bool ok = true;
    // All records are loaded before any link, because a link can point to an entity that comes
    // later in the list. Sorting by Z_PK makes the sequence numbers follow the key order within an
    // entity.
    for (EntityStore &store : m_stores) {
        const EntityDescription *entity = store.entity;
        QStringList columns{QStringLiteral("Z_PK")};
        for (const AttributeDescription &attribute : entity->attributes())
            columns.append(quoted(attribute.name));
        sqlite3_stmt *select = statement(QStringLiteral("SELECT ") + columns.join(u", ") + QStringLiteral(" FROM ")
                                         + quoted(entity->name()) + QStringLiteral(" ORDER BY Z_PK"));
        if (!select) {
            execute("ROLLBACK");
            return false;
        }
        int step;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) {
            const std::shared_ptr<ManagedObject> object = registerObject(entity, sqlite3_column_int64(select, 0));
            // Values are written straight into the object, bypassing the change notifications, so
            // a freshly loaded context has no pending changes. Result column 0 is Z_PK, hence i +
            // 1.
            for (int i = 0; i < entity->attributes().size(); ++i)
                object->m_values[i] = columnValue(select, i + 1, entity->attributes().at(i).type);
            for (int i = 0; i < entity->attributes().size(); ++i) {
                if (entity->attributes().at(i).indexed)
                    indexInsert(object.get(), i);
            }
        }
        sqlite3_reset(select);
        // A loop that ended with anything but SQLITE_DONE stopped on an error. The flag remembers
        // it, and the link pass below is then skipped.
        ok = ok && step == SQLITE_DONE;
    }
    for (EntityStore &store : m_stores) {
        const EntityDescription *entity = store.entity;
        for (int i = 0; ok && i < entity->relationships().size(); ++i) {
            if (!entity->ownsJoinTable(i))
                continue;
            EntityStore *destinations = storeFor(entity->destinationEntity(i));
            const int inverse = entity->inverseRelationship(i);
            sqlite3_stmt *select = statement(QStringLiteral("SELECT Z_SOURCE, Z_DESTINATION FROM ")
                                             + quoted(entity->joinTableName(i)));
            if (!select) {
                execute("ROLLBACK");
                return false;
            }
            int step;
            while ((step = sqlite3_step(select)) == SQLITE_ROW) {
                ManagedObject *source = store.byPrimaryKey.value(sqlite3_column_int64(select, 0));
                ManagedObject *destination = destinations->byPrimaryKey.value(sqlite3_column_int64(select, 1));
                // A row whose record was not loaded at either end is skipped, since value() gives
                // null for an unknown key.
                if (!source || !destination)
                    continue;
                // The link is entered on both sides, so it can be followed from either object.
                source->m_related[size_t(i)].insert(destination);
                destination->m_related[size_t(inverse)].insert(source);
            }
            sqlite3_reset(select);
            ok = step == SQLITE_DONE;
        }
    }
    // Only reads took place, so this merely ends the snapshot, and the outcome is carried by ok.
    execute("COMMIT");
    return ok;
}

void ManagedObjectContext::closeStore()
{
    // Statements are finalized first because sqlite3_close() refuses to close a connection that
    // still has some.
    for (sqlite3_stmt *cached : std::as_const(m_statements))
        sqlite3_finalize(cached);
    m_statements.clear();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

// --- objects ---------------------------------------------------------------------------------

ManagedObjectContext::EntityStore *ManagedObjectContext::storeFor(const EntityDescription *entity)
{
    // Entities are matched by pointer, so the description must come from this context's model. The
    // returned pointer stays valid because m_stores does not change size after construction.
    for (EntityStore &store : m_stores) {
        if (store.entity == entity)
            return &store;
    }
    return nullptr;
}

const ManagedObjectContext::EntityStore *ManagedObjectContext::storeFor(const QString &entityName) const
{
    for (const EntityStore &store : m_stores) {
        if (store.entity->name() == entityName)
            return &store;
    }
    qCWarning(lcStore) << "no entity" << entityName << "in the data model";
    return nullptr;
}

// Shared by loading and insertion. A primary key of 0 means the record has no row yet. All
// attributes start out as invalid variants, that is, absent.
std::shared_ptr<ManagedObject> ManagedObjectContext::registerObject(const EntityDescription *entity, qint64 primaryKey)
{
    std::shared_ptr<ManagedObject> object = entity->makeObject();
    object->m_model = m_model;
    object->m_entity = entity;
    object->m_context = this;
    object->m_primaryKey = primaryKey;
    // Sequence numbers record the order of registration, and matching() sorts by them to give
    // repeatable results.
    object->m_sequence = m_nextSequence++;
    object->m_values = QVariantList(entity->attributes().size());
    object->m_related.resize(size_t(entity->relationships().size()));
    EntityStore *store = storeFor(entity);
    // The map's shared pointer is what keeps the record alive; the key and the other tables hold
    // raw pointers.
    store->objects.insert(object.get(), object);
    // Unsaved records are left out because they would all collide under key 0. save() adds them
    // once their keys are known.
    if (primaryKey)
        store->byPrimaryKey.insert(primaryKey, object.get());
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const QString &entityName)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const EntityDescription *description = m_model->entity(entityName);
    if (!description) {
        qCWarning(lcStore) << "no entity" << entityName << "in the data model";
        return {};
    }
    std::shared_ptr<ManagedObject> object = registerObject(description, 0);
    object->m_inserted = true;
    m_inserted.append(object.get());
    // Absent values are indexed too, under the empty text. A search for an absent value can then
    // find the new record.
    for (int i = 0; i < description->attributes().size(); ++i) {
        if (description->attributes().at(i).indexed)
            indexInsert(object.get(), i);
    }
    return object;
}

void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    // Null, a record of another context and a second delete of the same record are all ignored.
    if (!object || object->m_context != this || object->m_deleted)
        return;
    const EntityDescription *entity = object->m_entity;
    // Clearing the relationships first removes the record from every inverse.
    for (int i = 0; i < entity->relationships().size(); ++i) {
        // This is a copy of the set, so removing members from the live one does not disturb the
        // loop.
        const QSet<ManagedObject *> members = object->m_related[size_t(i)];
        for (ManagedObject *member : members)
            object->removeRelated(i, member);
    }
    for (int i = 0; i < entity->attributes().size(); ++i) {
        if (entity->attributes().at(i).indexed)
            indexRemove(object, i);
    }
    EntityStore *store = storeFor(entity);
    // Taking the record out of the map gives up the store's ownership, and keep holds the object
    // alive for the steps below.
    const std::shared_ptr<ManagedObject> keep = store->objects.take(object);
    store->byPrimaryKey.remove(object->m_primaryKey);
    m_updated.remove(object);
    object->m_deleted = true;
    object->m_updated = false;
    if (object->m_inserted) { // never reached the store
        // The raw pointer must leave m_inserted, or the next save would write a record that may no
        // longer exist.
        m_inserted.removeOne(object);
        object->m_inserted = false;
        object->detach();
    } else {
        // The pending list now owns the record until save() has deleted its row, for which the
        // entity and primary key are still needed.
        m_deleted.append(keep);
    }
}

// Finds the records whose attribute equals the value, in order of registration. An absent value
// matches just those records where the attribute is absent.
QList<ManagedObject *> ManagedObjectContext::matching(const EntityStore &store, int attribute, const QVariant &value) const
{
    QList<ManagedObject *> result;
    const QVariant wanted = normalizedAttributeValue(store.entity->attributes().at(attribute).type, value);
    const auto matches = [&](const ManagedObject *object) {
        const QVariant &held = object->m_values.at(attribute);
        return held.isValid() == wanted.isValid() && held == wanted;
    };
    if (store.entity->attributes().at(attribute).indexed) {
        // Index keys are the text form of a value, and different values can share one: an absent
        // string and an empty one both give the empty text. Each candidate is therefore tested
        // against the real value.
        const QList<ManagedObject *> candidates = store.indexes.at(size_t(attribute)).value(wanted.toString());
        for (ManagedObject *object : candidates) {
            if (matches(object))
                result.append(object);
        }
    } else {
        for (auto it = store.objects.cbegin(); it != store.objects.cend(); ++it) {
            if (matches(it.key()))
                result.append(it.key());
        }
    }
    // The object map is keyed by pointer and its iteration order means nothing, so the order is
    // established here.
    std::sort(result.begin(), result.end(),
              [](const ManagedObject *a, const ManagedObject *b) { return a->m_sequence < b->m_sequence; });
    return result;
}

// With several matches, the one registered earliest is returned. An unknown entity or attribute
// gives a null pointer, as does finding nothing, but it also logs a warning.
std::shared_ptr<ManagedObject> ManagedObjectContext::findFirst(const QString &entityName, const QString &attribute,
                                                               const QVariant &value) const
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const EntityStore *store = storeFor(entityName);
    const int index = store ? store->entity->attributeIndex(attribute) : -1;
    if (index < 0) {
        if (store)
            qCWarning(lcStore) << "no attribute" << attribute << "in" << entityName;
        return {};
    }
    const QList<ManagedObject *> found = matching(*store, index, value);
    return found.isEmpty() ? nullptr : found.first()->shared_from_this();
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::findAll(const QString &entityName, const QString &attribute,
                                                                    const QVariant &value, const QString &sortedBy,
                                                                    bool ascending) const
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const EntityStore *store = storeFor(entityName);
    const int index = store ? store->entity->attributeIndex(attribute) : -1;
    const int sortIndex = store && !sortedBy.isEmpty() ? store->entity->attributeIndex(sortedBy) : -1;
    // A sort attribute that does not exist yields an empty list, not an unsorted one. An empty
    // sortedBy means no sorting, and the order of registration is kept.
    if (index < 0 || (!sortedBy.isEmpty() && sortIndex < 0)) {
        if (store)
            qCWarning(lcStore) << "no attribute" << attribute << "or" << sortedBy << "in" << entityName;
        return {};
    }
    QList<ManagedObject *> found = matching(*store, index, value);
    if (sortIndex >= 0) {
        const AttributeType type = store->entity->attributes().at(sortIndex).type;
        // The stable sort leaves equal values in order of registration, in both directions: for
        // values 2, 1, 2 a descending sort keeps the first 2 ahead of the other.
        std::stable_sort(found.begin(), found.end(), [&](const ManagedObject *a, const ManagedObject *b) {
            const int order = compareValues(type, a->m_values.at(sortIndex), b->m_values.at(sortIndex));
            return ascending ? order < 0 : order > 0;
        });
    }
    QList<std::shared_ptr<ManagedObject>> result;
    result.reserve(found.size());
    for (ManagedObject *object : std::as_const(found))
        result.append(object->shared_from_this());
    return result;
}

// Counts what is in memory: unsaved new records are included, and deleted ones are not, even
// before the next save.
int ManagedObjectContext::countOfEntities(const QString &entityName) const
{
    const EntityStore *store = storeFor(entityName);
    return store ? int(store->objects.size()) : 0;
}

// The key comes from the value held at this moment, so this must run after the value is set, and
// indexRemove() before it is replaced.
void ManagedObjectContext::indexInsert(ManagedObject *object, int attribute)
{
    storeFor(object->m_entity)->indexes[size_t(attribute)][object->m_values.at(attribute).toString()].append(object);
}

void ManagedObjectContext::indexRemove(ManagedObject *object, int attribute)
{
    auto &index = storeFor(object->m_entity)->indexes[size_t(attribute)];
    const QString key = object->m_values.at(attribute).toString();
    auto it = index.find(key);
    if (it == index.end())
        return;
    it->removeOne(object);
    // Dropping empty lists stops the index from collecting a key for every value an attribute ever
    // had.
    if (it->isEmpty())
        index.erase(it);
}

// Must be called while the old value is still in place, with attributeDidChange() following once
// the new one is set. When "a" becomes "b", this takes the record from the list under "a" and the
// other adds it under "b".
void ManagedObjectContext::attributeWillChange(ManagedObject *object, int attribute)
{
    if (object->m_entity->attributes().at(attribute).indexed && !object->m_deleted)
        indexRemove(object, attribute);
}

void ManagedObjectContext::attributeDidChange(ManagedObject *object, int attribute)
{
    if (object->m_deleted)
        return; // a deleted record's values are no longer written
    if (object->m_entity->attributes().at(attribute).indexed)
        indexInsert(object, attribute);
    // A new record is written with its current values at the next save anyway. Leaving it out
    // keeps m_updated to records that already have a row to update.
    if (!object->m_inserted) {
        object->m_updated = true;
        m_updated.insert(object);
    }
}

// Records a link added or removed since the last save. The key is expressed from the owning side,
// so the same link gets the same key whichever end reports it.
void ManagedObjectContext::relationshipDidChange(ManagedObject *object, int relationship, ManagedObject *other, bool added)
{
    const EntityDescription *entity = object->m_entity;
    const JoinKey key = entity->ownsJoinTable(relationship)
                            ? JoinKey{entity, relationship, object, other}
                            : JoinKey{other->m_entity, entity->inverseRelationship(relationship), other, object};
    // A change that undoes a pending one brings the link back to what the store holds.
    const auto it = m_joinChanges.find(key);
    // If a stored link is removed, false is recorded; if it is then added again, the entry goes
    // away and nothing is written. Two changes in the same direction without the opposite between
    // them break this rule, hence the assertion.
    if (it != m_joinChanges.end()) {
        Q_ASSERT(it.value() != added);
        m_joinChanges.erase(it);
    } else {
        m_joinChanges.insert(key, added);
    }
}

// --- saving ----------------------------------------------------------------------------------

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty() || !m_joinChanges.isEmpty();
}

// Must run inside a transaction opened by the caller and stops at the first failure. New keys go
// into newKeys, not the objects, so a rollback leaves the objects as they were.
bool ManagedObjectContext::writeChanges(QHash<ManagedObject *, qint64> &newKeys)
{
    const auto bindAll = [](sqlite3_stmt *statement, const ManagedObject *object) {
        const QList<AttributeDescription> &attributes = object->m_entity->attributes();
        for (int i = 0; i < attributes.size(); ++i) {
            // SQL parameters count from 1, so attribute 0 goes to parameter 1. The column lists of
            // the INSERT and UPDATE follow the same attribute order.
            if (!bindValue(statement, i + 1, attributes.at(i).type, object->m_values.at(i)))
                return false;
        }
        return true;
    };
    // Saved records carry their own key, while those inserted in this run have theirs in newKeys.
    // This is why the inserts come before the links.
    const auto primaryKey = [&newKeys](const ManagedObject *object) {
        return object->m_primaryKey ? object->m_primaryKey : newKeys.value(const_cast<ManagedObject *>(object));
    };

    for (ManagedObject *object : std::as_const(m_inserted)) {
        const EntityDescription *entity = object->m_entity;
        QString sql = QStringLiteral("INSERT INTO ") + quoted(entity->name());
        if (entity->attributes().isEmpty()) {
            sql += QStringLiteral(" DEFAULT VALUES");
        } else {
            QStringList columns, placeholders;
            for (const AttributeDescription &attribute : entity->attributes()) {
                columns.append(quoted(attribute.name));
                placeholders.append(QStringLiteral("?"));
            }
            sql += QStringLiteral(" (") + columns.join(u", ") + QStringLiteral(") VALUES (") + placeholders.join(u", ") + u')';
        }
        sqlite3_stmt *insert = statement(sql);
        if (!insert || !bindAll(insert, object) || sqlite3_step(insert) != SQLITE_DONE)
            return false;
        // Read immediately after the insert, since the next one would replace it.
        newKeys.insert(object, sqlite3_last_insert_rowid(m_db));
    }

    // All attributes are rewritten, not just the changed ones, so records of an entity share one
    // prepared statement. The assignment list cannot be empty, because a record gets into
    // m_updated through an attribute change.
    for (ManagedObject *object : std::as_const(m_updated)) {
        const EntityDescription *entity = object->m_entity;
        QStringList assignments;
        for (const AttributeDescription &attribute : entity->attributes())
            assignments.append(quoted(attribute.name) + QStringLiteral(" = ?"));
        sqlite3_stmt *update = statement(QStringLiteral("UPDATE ") + quoted(entity->name()) + QStringLiteral(" SET ")
                                         + assignments.join(u", ") + QStringLiteral(" WHERE Z_PK = ?"));
        if (!update || !bindAll(update, object)
            || sqlite3_bind_int64(update, int(entity->attributes().size()) + 1, object->m_primaryKey) != SQLITE_OK
            || sqlite3_step(update) != SQLITE_DONE)
            return false;
    }

    for (auto it = m_joinChanges.cbegin(); it != m_joinChanges.cend(); ++it) {
        const JoinKey &key = it.key();
        const QString table = quoted(key.entity->joinTableName(key.relationship));
        // Adding a link that is already stored, or deleting one that is not, counts as success.
        sqlite3_stmt *change = statement(
            it.value() ? QStringLiteral("INSERT OR IGNORE INTO ") + table + QStringLiteral(" (Z_SOURCE, Z_DESTINATION) VALUES (?, ?)")
                       : QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE Z_SOURCE = ? AND Z_DESTINATION = ?"));
        if (!change || sqlite3_bind_int64(change, 1, primaryKey(key.source)) != SQLITE_OK
            || sqlite3_bind_int64(change, 2, primaryKey(key.destination)) != SQLITE_OK || sqlite3_step(change) != SQLITE_DONE)
            return false;
    }

    // Join rows that still refer to a deleted record go with it through the cascade.
    for (const auto &object : std::as_const(m_deleted)) {
        sqlite3_stmt *remove = statement(QStringLiteral("DELETE FROM ") + quoted(object->m_entity->name())
                                         + QStringLiteral(" WHERE Z_PK = ?"));
        if (!remove || sqlite3_bind_int64(remove, 1, object->m_primaryKey) != SQLITE_OK || sqlite3_step(remove) != SQLITE_DONE)
            return false;
    }
    return true;
}

// Either everything pending is written or nothing is. On failure the pending collections stay
// intact, so a later call tries the same changes again. With nothing pending it returns true even
// if no store is open.
bool ManagedObjectContext::save()
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    if (!hasChanges())
        return true;
    if (!m_db) {
        qCWarning(lcStore) << "the library could not be saved: the store is not open; the changes stay in memory ("
                              << m_storePath << ')';
        return false;
    }
    // Taking the write lock at once makes a busy store fail here, after the timeout, before any
    // change is written.
    if (!execute("BEGIN IMMEDIATE")) {
        logStoreError("the library could not be saved");
        return false;
    }
    QHash<ManagedObject *, qint64> newKeys;
    if (!writeChanges(newKeys) || !execute("COMMIT")) {
        logStoreError("the library could not be saved");
        execute("ROLLBACK");
        // Statements stay cached; a failed step leaves them to be reset on next use.
        return false;
    }

    // From here on the commit has succeeded, so the objects may take their keys and drop their
    // flags. Done earlier, a failed commit would leave new records looking saved and the next
    // attempt would skip them.
    for (ManagedObject *object : std::as_const(m_inserted)) {
        object->m_primaryKey = newKeys.value(object);
        object->m_inserted = false;
        storeFor(object->m_entity)->byPrimaryKey.insert(object->m_primaryKey, object);
    }
    m_inserted.clear();
    for (ManagedObject *object : std::as_const(m_updated))
        object->m_updated = false;
    m_updated.clear();
    m_joinChanges.clear();
    // Deleted records are detached no sooner than this because a retry would still need them.
    for (const auto &object : std::as_const(m_deleted))
        object->detach();
    m_deleted.clear();
    return true;
}
