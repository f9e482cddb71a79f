// Pairs a table's foreign-key indexes with the other table's index and with
// MSysRelationships' rows. Anything that does not line up exactly leaves the
// relationship with a problem, so that the writer refuses what could break it.
#include "jet/write/relationship.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "jet/error.h"

namespace jet {

namespace {

constexpr std::uint32_t kKnownFlags = kRelationshipOneToOne | kRelationshipNotEnforced | kRelationshipInherited |
                                      kRelationshipCascadeUpdates | kRelationshipCascadeDeletes |
                                      kRelationshipCascadeNulls | kRelationshipLeftJoin | kRelationshipRightJoin;

std::optional<std::size_t> columnNamed(const TableDefinition& table, const Text& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (sameName(table.columns[i].name, name)) return i;
  return std::nullopt;
}

// Whether a real index is over exactly these columns (in any order).
bool indexCovers(const TableDefinition& table, std::size_t realIndex, const std::vector<std::size_t>& columns) {
  if (realIndex >= table.realIndexes.size()) return false;
  const RealIndex& index = table.realIndexes[realIndex];
  if (index.columns.size() != columns.size()) return false;
  for (const IndexColumn& ic : index.columns) {
    auto same = [&](std::size_t p) { return table.columns[p].number == ic.column; };
    if (std::count_if(columns.begin(), columns.end(), same) != 1) return false;
  }
  return true;
}

std::string hex(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

class Resolver {
 public:
  Resolver(const TableDefinition& definition, const Text& table, const std::vector<RelationshipRecord>& records,
           const std::function<std::pair<const TableDefinition*, Text>(std::uint32_t)>& definitionAt)
      : definition_(definition), table_(table), records_(records), definitionAt_(definitionAt),
        matched_(records.size(), false) {}

  // Fills `rel` from the foreign-key index `l`; gives why it cannot be checked, or "".
  std::string resolve(const LogicalIndex& l, Relationship& rel) {
    if (!rel.sideKnown) return "its index does not say which side of it the table is on";
    if (l.realIndex >= definition_.realIndexes.size()) return "its index names no real index";
    std::pair<const TableDefinition*, Text> other{&definition_, table_};
    if (l.relatedTable != definition_.page) {
      try {
        other = definitionAt_(l.relatedTable);
      } catch (const Error& e) {
        return "its other table (definition page " + std::to_string(l.relatedTable) + ") cannot be read: " + e.what();
      }
    }
    rel.other = other.first;
    rel.otherName = other.second;
    const LogicalIndex* back = nullptr;
    for (const LogicalIndex& o : rel.other->logicalIndexes)
      if (l.relatedIndex >= 0 && o.number == static_cast<std::uint32_t>(l.relatedIndex)) back = &o;
    if (!back || back->kind != kForeignKeyIndex || back->relatedTable != definition_.page ||
        back->relatedIndex < 0 || static_cast<std::uint32_t>(back->relatedIndex) != l.number ||
        back->relatedTableType != (rel.referencing ? kReferencedSide : kReferencingSide) ||
        back->realIndex >= rel.other->realIndexes.size())
      return "table [" + toUtf8(rel.otherName) + "] has no index that pairs with it";
    // The referencing side's index carries the relationship's name; the
    // referenced side's is named after nothing in particular.
    rel.name = rel.referencing ? l.name : back->name;
    rel.otherIndex = back->realIndex;
    const Text& many = rel.referencing ? table_ : rel.otherName;
    const Text& one = rel.referencing ? rel.otherName : table_;

    std::vector<const RelationshipRecord*> rows;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const RelationshipRecord& r = records_[i];
      if (!sameName(r.name, rel.name) || !sameName(r.referencing, many) || !sameName(r.referenced, one)) continue;
      rows.push_back(&r);
      matched_[i] = true;
    }
    if (rows.empty()) return "MSysRelationships does not record it";
    std::sort(rows.begin(), rows.end(),
              [](const RelationshipRecord* a, const RelationshipRecord* b) { return a->columnIndex < b->columnIndex; });
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k]->columnIndex != static_cast<std::int32_t>(k) || rows[k]->columnCount != static_cast<std::int32_t>(rows.size()) ||
          rows[k]->flags != rows[0]->flags)
        return "its rows in MSysRelationships do not make up one key";
    const std::uint32_t flags = rows[0]->flags;
    if (flags & kRelationshipNotEnforced)
      return "MSysRelationships says its integrity is not enforced, while its indexes say it is";
    if (flags & ~kKnownFlags) return "it carries relationship flags this engine does not know (" + hex(flags) + ")";
    if (flags & kRelationshipInherited) return "it is inherited from a linked database";
    rel.cascadeUpdates = (flags & kRelationshipCascadeUpdates) != 0;
    rel.cascadeDeletes = (flags & (kRelationshipCascadeDeletes | kRelationshipCascadeNulls)) != 0;
    if (l.cascadeUpdates != rel.cascadeUpdates || back->cascadeUpdates != rel.cascadeUpdates ||
        (!(flags & kRelationshipCascadeNulls) &&
         (l.cascadeDeletes != rel.cascadeDeletes || back->cascadeDeletes != rel.cascadeDeletes)))
      return "its indexes and MSysRelationships disagree on what cascades";

    for (const RelationshipRecord* r : rows) {
      const Text& mine = rel.referencing ? r->referencingColumn : r->referencedColumn;
      const Text& theirs = rel.referencing ? r->referencedColumn : r->referencingColumn;
      auto p = columnNamed(definition_, mine);
      auto q = columnNamed(*rel.other, theirs);
      if (!p || !q) return "a column MSysRelationships names for it does not exist";
      if (definition_.columns[*p].type != rel.other->columns[*q].type)
        return "its columns [" + toUtf8(mine) + "] and [" + toUtf8(theirs) + "] are of different types";
      rel.columns.push_back(*p);
      rel.otherColumns.push_back(*q);
    }
    if (!indexCovers(definition_, l.realIndex, rel.columns) || !indexCovers(*rel.other, rel.otherIndex, rel.otherColumns))
      return "its indexes do not cover exactly its columns";
    return "";
  }

  // Enforced relationships MSysRelationships records for the table that no
  // foreign-key index accounted for.
  void unaccounted(std::vector<Relationship>& out) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const RelationshipRecord& r = records_[i];
      if (matched_[i] || (r.flags & kRelationshipNotEnforced)) continue;
      const bool many = sameName(r.referencing, table_), one = sameName(r.referenced, table_);
      if (!many && !one) continue;
      if (std::any_of(out.begin(), out.end(), [&](const Relationship& x) { return sameName(x.name, r.name); })) continue;
      Relationship rel;
      rel.name = r.name;
      rel.referencing = many;
      rel.sideKnown = many != one;
      rel.otherName = many ? r.referenced : r.referencing;
      // Its columns, where they can all be found; otherwise every column counts.
      for (const RelationshipRecord& c : records_) {
        if (!sameName(c.name, r.name)) continue;
        auto p = columnNamed(definition_, many ? c.referencingColumn : c.referencedColumn);
        if (!p || !rel.sideKnown) {
          rel.columns.clear();
          break;
        }
        rel.columns.push_back(*p);
      }
      rel.problem = "MSysRelationships records it with enforced integrity, but the table has no index for it";
      out.push_back(std::move(rel));
    }
  }

 private:
  const TableDefinition& definition_;
  const Text& table_;
  const std::vector<RelationshipRecord>& records_;
  const std::function<std::pair<const TableDefinition*, Text>(std::uint32_t)>& definitionAt_;
  std::vector<bool> matched_;
};

}  // namespace

std::vector<Relationship> resolveRelationships(
    const TableDefinition& definition, const Text& table, const std::vector<RelationshipRecord>& records,
    const std::string& recordsProblem,
    const std::function<std::pair<const TableDefinition*, Text>(std::uint32_t page)>& definitionAt) {
  std::vector<Relationship> out;
  Resolver resolver(definition, table, records, definitionAt);
  for (const LogicalIndex& l : definition.logicalIndexes) {
    if (l.kind != kForeignKeyIndex) continue;
    Relationship rel;
    rel.name = l.name;
    rel.sideKnown = l.relatedTableType == kReferencedSide || l.relatedTableType == kReferencingSide;
    rel.referencing = l.relatedTableType == kReferencingSide;
    rel.problem = recordsProblem.empty() ? resolver.resolve(l, rel) : "MSysRelationships cannot be read: " + recordsProblem;
    if (!rel.problem.empty()) {
      // What can still be said: the columns of its own index, if it has one.
      rel.columns.clear();
      rel.other = nullptr;
      if (l.realIndex < definition.realIndexes.size())
        for (const IndexColumn& ic : definition.realIndexes[l.realIndex].columns)
          for (std::size_t i = 0; i < definition.columns.size(); ++i)
            if (definition.columns[i].number == ic.column) rel.columns.push_back(i);
    }
    out.push_back(std::move(rel));
  }
  resolver.unaccounted(out);
  return out;
}

}  // namespace jet
