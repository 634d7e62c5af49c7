#pragma once
// Procurar: the search dialog that positions a dataset on the row the operator looks for.
class TDataSet;

namespace Procurar {

/**
 * Shows the rows of `dataSet` (its visible fields, under their labels) in the search dialog and
 * moves the dataset to the row chosen; returns true then. A closed or empty dataset shows nothing
 * and returns false; a cancelled dialog leaves the dataset where it was. A dataset that edits or
 * inserts is posted first by the move (as any move does).
 */
bool Procura(TDataSet *dataSet);

} // namespace Procurar
