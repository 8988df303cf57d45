# Generates the accessor classes of the managed-object entities from one table, so that an
# attribute is declared once. Run as a script:
#   cmake -DTABLE=<file.entities> -DOUTPUT_DIR=<dir> -DPREFIX=<name> -P GenerateEntities.cmake
# For each entity E it writes _E.h and _E.cpp (the accessor class, its attribute and relationship
# names and its object id type); it also writes <PREFIX>Entities.h/.cpp with
# <PREFIX>EntityDescriptions(), the descriptions the data model is made of. The logic of an
# entity lives in its hand-written subclass E (E.h), which the generated code makes instances of.
#
# zarnik_entity_names(<table> <out>) gives the entity names, for the build to know the outputs.

function(zarnik_entity_names table out)
  file(STRINGS ${table} lines REGEX "^entity ")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^entity +([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

function(_capitalized text out)
  string(SUBSTRING "${text}" 0 1 first)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(${out} "${first}${rest}" PARENT_SCOPE)
endfunction()

# The C++ forms of an attribute type: value type, parameter type, and for scalars the plain type.
function(_types type value parameter scalar)
  set(s "")
  if(type STREQUAL "String")
    set(v "QString")
    set(p "const QString &")
  elseif(type MATCHES "^Integer(16|32|64)$")
    set(s "qint${CMAKE_MATCH_1}")
    set(v "std::optional<${s}>")
    set(p "std::optional<${s}> ")
  elseif(type STREQUAL "Boolean")
    set(s "bool")
    set(v "std::optional<bool>")
    set(p "std::optional<bool> ")
  elseif(type STREQUAL "Date")
    set(v "QDateTime")
    set(p "const QDateTime &")
  elseif(type STREQUAL "Binary")
    set(v "QByteArray")
    set(p "const QByteArray &")
  elseif(type STREQUAL "Transformable")
    set(v "QVariant")
    set(p "const QVariant &")
  else()
    message(FATAL_ERROR "${TABLE}: unknown attribute type ${type}")
  endif()
  set(${value} "${v}" PARENT_SCOPE)
  set(${parameter} "${p}" PARENT_SCOPE)
  set(${scalar} "${s}" PARENT_SCOPE)
endfunction()

# --- read the table ------------------------------------------------------------------------

file(STRINGS ${TABLE} lines)
set(entities)
set(current "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^entity +([A-Za-z_][A-Za-z0-9_]*)$")
    set(current ${CMAKE_MATCH_1})
    list(APPEND entities ${current})
    set(${current}_attributes)
    set(${current}_relationships)
  elseif(current STREQUAL "")
    message(FATAL_ERROR "${TABLE}: \"${line}\" comes before any entity")
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) +-> +([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND ${current}_relationships "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}:${CMAKE_MATCH_3}")
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) +([A-Za-z0-9]+)( +indexed)?$")
    set(indexed false)
    if(CMAKE_MATCH_3)
      set(indexed true)
    endif()
    list(APPEND ${current}_attributes "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}:${indexed}")
  else()
    message(FATAL_ERROR "${TABLE}: cannot read \"${line}\"")
  endif()
endforeach()

get_filename_component(table_name ${TABLE} NAME)
set(banner "// Generated from ${table_name} by cmake/GenerateEntities.cmake. Do not edit.")

# Writes only when the text changed, so that an unchanged table rebuilds nothing.
function(_write path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# --- one entity ----------------------------------------------------------------------------

foreach(entity IN LISTS entities)
  set(names "")
  set(declarations "")
  set(definitions "")
  set(key_paths "")
  set(destinations "")
  set(uses_optional FALSE)

  foreach(attribute IN LISTS ${entity}_attributes)
    string(REPLACE ":" ";" parts "${attribute}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    _capitalized(${name} Name)
    _types(${type} value parameter scalar)
    set(key "${entity}Attributes::${name}")
    string(APPEND names "inline const QString ${name} = QStringLiteral(\"${name}\");\n")
    if(scalar STREQUAL "")
      if(type STREQUAL "String")
        set(read "valueForKey(${key}).toString()")
      elseif(type STREQUAL "Date")
        set(read "valueForKey(${key}).toDateTime()")
      elseif(type STREQUAL "Binary")
        set(read "valueForKey(${key}).toByteArray()")
      else()
        set(read "valueForKey(${key})")
      endif()
      string(APPEND declarations
        "    ${value} ${name}() const;\n"
        "    void set${Name}(${parameter}${name});\n")
      string(APPEND definitions
        "${value} _${entity}::${name}() const { return ${read}; }\n"
        "void _${entity}::set${Name}(${parameter}${name}) { setValueForKey(${key}, ${name}); }\n")
    else()
      set(uses_optional TRUE)
      if(scalar STREQUAL "bool")
        set(convert "value.toBool()")
        set(stored "QVariant(*${name})")
        set(primitive_read "primitiveValueForKey(${key}).toBool()")
        set(primitive_write "value")
        set(absent "false")
      else()
        set(convert "${scalar}(value.toLongLong())")
        set(stored "QVariant(qlonglong(*${name}))")
        set(primitive_read "${scalar}(primitiveValueForKey(${key}).toLongLong())")
        set(primitive_write "qlonglong(value)")
        set(absent "0")
      endif()
      string(APPEND declarations
        "    ${value} ${name}() const;\n"
        "    void set${Name}(${value} ${name});\n"
        "    ${scalar} ${name}Value() const; // ${absent} when absent\n"
        "    void set${Name}Value(${scalar} value);\n"
        "    ${scalar} primitive${Name}Value() const;\n"
        "    void setPrimitive${Name}Value(${scalar} value);\n")
      string(APPEND definitions
        "\n"
        "${value} _${entity}::${name}() const\n"
        "{\n"
        "    const QVariant value = valueForKey(${key});\n"
        "    return value.isValid() ? ${value}(${convert}) : std::nullopt;\n"
        "}\n"
        "\n"
        "void _${entity}::set${Name}(${value} ${name})\n"
        "{\n"
        "    setValueForKey(${key}, ${name} ? ${stored} : QVariant());\n"
        "}\n"
        "\n"
        "${scalar} _${entity}::${name}Value() const { return ${name}().value_or(${absent}); }\n"
        "void _${entity}::set${Name}Value(${scalar} value) { set${Name}(value); }\n"
        "${scalar} _${entity}::primitive${Name}Value() const { return ${primitive_read}; }\n"
        "void _${entity}::setPrimitive${Name}Value(${scalar} value) { setPrimitiveValueForKey(${key}, ${primitive_write}); }\n")
      string(APPEND key_paths
        "    if (key == u\"${name}Value\")\n"
        "        keyPaths.insert(${key});\n")
    endif()
  endforeach()

  set(relationship_names "")
  foreach(relationship IN LISTS ${entity}_relationships)
    string(REPLACE ":" ";" parts "${relationship}")
    list(GET parts 0 name)
    list(GET parts 1 destination)
    _capitalized(${name} Name)
    set(key "${entity}Relationships::${name}")
    list(APPEND destinations ${destination})
    string(APPEND relationship_names "inline const QString ${name} = QStringLiteral(\"${name}\");\n")
    string(APPEND declarations
      "\n"
      "    QList<std::shared_ptr<${destination}>> ${name}() const; // unordered\n"
      "    void set${Name}(const QList<std::shared_ptr<${destination}>> &objects);\n"
      "    RelationshipSet<${destination}> ${name}Set();\n"
      "    void add${Name}Object(${destination} *object);\n"
      "    void remove${Name}Object(${destination} *object);\n")
    string(APPEND definitions
      "\n"
      "QList<std::shared_ptr<${destination}>> _${entity}::${name}() const\n"
      "{\n"
      "    return relatedObjectsAs<${destination}>(${key});\n"
      "}\n"
      "\n"
      "void _${entity}::set${Name}(const QList<std::shared_ptr<${destination}>> &objects)\n"
      "{\n"
      "    QList<ManagedObject *> members;\n"
      "    for (const auto &object : objects)\n"
      "        members.append(object.get());\n"
      "    setRelatedObjects(${key}, members);\n"
      "}\n"
      "\n"
      "RelationshipSet<${destination}> _${entity}::${name}Set()\n"
      "{\n"
      "    return RelationshipSet<${destination}>(this, ${key});\n"
      "}\n"
      "\n"
      "void _${entity}::add${Name}Object(${destination} *object) { addRelatedObject(${key}, object); }\n"
      "void _${entity}::remove${Name}Object(${destination} *object) { removeRelatedObject(${key}, object); }\n")
  endforeach()

  set(forward "class ${entity};\n")
  set(includes "#include \"${entity}.h\"\n")
  list(REMOVE_DUPLICATES destinations)
  foreach(destination IN LISTS destinations)
    if(NOT destination STREQUAL entity)
      string(APPEND forward "class ${destination};\n")
      string(APPEND includes "#include \"${destination}.h\"\n")
    endif()
  endforeach()
  set(relationship_namespace "")
  if(NOT relationship_names STREQUAL "")
    set(relationship_namespace "\nnamespace ${entity}Relationships {\n${relationship_names}} // namespace ${entity}Relationships\n")
  endif()
  set(optional_include "")
  if(uses_optional)
    set(optional_include "\n#include <optional>")
  endif()

  _write(${OUTPUT_DIR}/_${entity}.h "#pragma once
${banner}

#include \"ManagedObject.h\"
#include \"ManagedObjectContext.h\"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>${optional_include}

${forward}
namespace ${entity}Attributes {
${names}} // namespace ${entity}Attributes
${relationship_namespace}
class ${entity}ID : public ManagedObjectID
{
public:
    ${entity}ID() = default;
    explicit ${entity}ID(const ManagedObjectID &id) : ManagedObjectID(id) {}
};

// The accessors of the ${entity} entity; its logic lives in ${entity}.
class _${entity} : public ManagedObject
{
public:
    static std::shared_ptr<${entity}> insertInManagedObjectContext(ManagedObjectContext *context);
    static QString entityName();
    static const EntityDescription *entityInManagedObjectContext(ManagedObjectContext *context);
    ${entity}ID objectID() const;
    static QSet<QString> keyPathsForValuesAffectingValueForKey(const QString &key);

${declarations}};
")

  _write(${OUTPUT_DIR}/_${entity}.cpp "${banner}
#include \"_${entity}.h\"

${includes}
std::shared_ptr<${entity}> _${entity}::insertInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->insertNewObject<${entity}>() : nullptr;
}

QString _${entity}::entityName()
{
    return QStringLiteral(\"${entity}\");
}

const EntityDescription *_${entity}::entityInManagedObjectContext(ManagedObjectContext *context)
{
    return context ? context->entity(entityName()) : nullptr;
}

${entity}ID _${entity}::objectID() const
{
    return ${entity}ID(ManagedObject::objectID());
}

QSet<QString> _${entity}::keyPathsForValuesAffectingValueForKey(const QString &key)
{
    QSet<QString> keyPaths = ManagedObject::keyPathsForValuesAffectingValueForKey(key);
${key_paths}    return keyPaths;
}

${definitions}")
endforeach()

# --- the descriptions of every entity --------------------------------------------------------

set(includes "")
set(descriptions "")
foreach(entity IN LISTS entities)
  string(APPEND includes "#include \"${entity}.h\"\n")
  set(attributes "")
  foreach(attribute IN LISTS ${entity}_attributes)
    string(REPLACE ":" ";" parts "${attribute}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    list(GET parts 2 indexed)
    string(APPEND attributes "                              {${entity}Attributes::${name}, AttributeType::${type}, ${indexed}},\n")
  endforeach()
  set(relationships "")
  foreach(relationship IN LISTS ${entity}_relationships)
    string(REPLACE ":" ";" parts "${relationship}")
    list(GET parts 0 name)
    list(GET parts 1 destination)
    list(GET parts 2 inverse)
    string(APPEND relationships
      "                              {${entity}Relationships::${name}, ${destination}::entityName(), ${destination}Relationships::${inverse}},\n")
  endforeach()
  string(APPEND descriptions
    "        EntityDescription(${entity}::entityName(), [] { return std::make_shared<${entity}>(); },\n"
    "                          {\n${attributes}                          },\n"
    "                          {\n${relationships}                          }),\n")
endforeach()

_write(${OUTPUT_DIR}/${PREFIX}Entities.h "#pragma once
${banner}

#include \"ManagedObjectModel.h\"

#include <QList>

QList<EntityDescription> ${PREFIX}EntityDescriptions();
")

_write(${OUTPUT_DIR}/${PREFIX}Entities.cpp "${banner}
#include \"${PREFIX}Entities.h\"

${includes}
QList<EntityDescription> ${PREFIX}EntityDescriptions()
{
    return {
${descriptions}    };
}
")
