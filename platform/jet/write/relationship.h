// The relationships a table takes part in, as the writer needs them to keep
// referential integrity: which side the table is on, which of its columns
// pair with which columns of the other table, the other table's index that
// finds the paired rows, and the cascade rules. Access records every
// relationship twice: a row per column in MSysRelationships, and a
// foreign-key logical index on each of the two tables; a relationship is
// checkable only when both records agree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jet/table_definition.h"
#include "jet/text.h"

namespace jet {

// One row of MSysRelationships.
struct RelationshipRecord {
  Text name;                // szRelationship
  std::uint32_t flags = 0;  // grbit
  std::int32_t columnCount = 0;  // ccolumn
  std::int32_t columnIndex = 0;  // icolumn: this row's place in a multi-column key
  Text referencing;         // szObject: the table holding the foreign key (the many side)
  Text referencingColumn;   // szColumn
  Text referenced;          // szReferencedObject: the table whose key is referred to (the one side)
  Text referencedColumn;    // szReferencedColumn
};

// grbit bits.
constexpr std::uint32_t kRelationshipOneToOne = 0x00000001;
constexpr std::uint32_t kRelationshipNotEnforced = 0x00000002;
constexpr std::uint32_t kRelationshipInherited = 0x00000004;  // between linked tables
constexpr std::uint32_t kRelationshipCascadeUpdates = 0x00000100;
constexpr std::uint32_t kRelationshipCascadeDeletes = 0x00001000;
constexpr std::uint32_t kRelationshipCascadeNulls = 0x00002000;  // a delete sets the foreign keys to Null
constexpr std::uint32_t kRelationshipLeftJoin = 0x01000000;
constexpr std::uint32_t kRelationshipRightJoin = 0x02000000;

// LogicalIndex::relatedTableType: which side of its relationship a
// foreign-key index's table is on.
constexpr std::uint8_t kReferencedSide = 1;
constexpr std::uint8_t kReferencingSide = 2;

struct Relationship {
  Text name;
  // This table holds the foreign key; otherwise it is the referenced table.
  bool referencing = false;
  bool sideKnown = true;
  // Column positions pairing up, in the relationship's column order
  // (empty when unknown: every column counts as taking part).
  std::vector<std::size_t> columns;       // in this table
  std::vector<std::size_t> otherColumns;  // in the other table
  Text otherName;
  const TableDefinition* other = nullptr;  // the same definition as the writer's for a self-relationship
  std::size_t otherIndex = 0;              // the other table's real index over otherColumns
  bool cascadeUpdates = false;
  bool cascadeDeletes = false;  // deletes cascade, or set the foreign keys to Null
  // Why integrity cannot be checked with certainty; empty when it can.
  // Writes that could break such a relationship are refused.
  std::string problem;
};

// The table named `table` at definition page `definition.page`.
// `definitionAt(page)` gives the definition and name of the local table at
// that page, or throws Error. `records` are MSysRelationships' rows
// (`recordsProblem` non-empty when it could not be read).
std::vector<Relationship> resolveRelationships(
    const TableDefinition& definition, const Text& table, const std::vector<RelationshipRecord>& records,
    const std::string& recordsProblem,
    const std::function<std::pair<const TableDefinition*, Text>(std::uint32_t page)>& definitionAt);

}  // namespace jet
