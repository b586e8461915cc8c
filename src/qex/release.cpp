#include "qex/release.hpp"

#include "qex/count_variables.hpp"
#include "qex/qex_state.hpp"
#include "qex/usersnotes_places.hpp"

namespace vyk {

namespace {

// The lists of the sample tree (the users and notes of its groups included) and of the
// point-by-point work record; texts, numbers and stored counts outside them, and the sample's
// own users and notes, stay as they are.
void release_tree(QexCom& q) {
    release_group_usersnotes_qex(true);
    q.qex_pbp_work.x.release();
    q.qex_pbp_work.xerror.release();
    q.qex_pbp_work.y.release();
    q.qex_pbp_work.yerror.release();
    q.SAMPLE.elementsandmolecules.elements.element.release();
    q.SAMPLE.elementsandmolecules.molecules.molecule.release();
    q.SAMPLE.structure.layeredstructure.layers.layer.release();
    q.SAMPLE.structure.pointbypointstructure.pbpelement.release();
    q.SAMPLE.spectra.spectrum.release();
}

void release_tables(QexCom& q) {
    std::vector<QexTagEntry>().swap(q.qex_tags);
    std::vector<QexText<72>>().swap(q.qex_open_tags);
    std::vector<QexText<72>>().swap(q.qex_open_namespaces);
    std::vector<QexText<72>>().swap(q.qex_declared_namespaces);
    std::vector<QexQuantity>().swap(q.qex_units);
    q.qex_tags_defined = false;
    q.qex_units_defined = false;
}

}  // namespace

void DEALLOCATE_QEX_TAGS() noexcept {
    begin_qex_call();
    release_tree(QEXCOM);
    QEXCOM.qex_no_tree = "the sample tree was released by DEALLOCATE_QEX_TAGS";
    QEXCOM.QEX_OK = true;
}

void DEALLOCATE_AUXILIARY_VARIABLES_QEX() noexcept {
    release_count_arrays_qex();
    QEXCOM.QEX_OK = true;
}

void DEALLOCATE_QEX_ALL() noexcept {
    begin_qex_call();
    release_tree(QEXCOM);
    QEXCOM.qex_no_tree = "the sample tree was released by DEALLOCATE_QEX_ALL";
    release_count_arrays_qex();
    release_tables(QEXCOM);
    QEXCOM.QEX_OK = true;
}

}  // namespace vyk
