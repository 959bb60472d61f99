// Texts of the "audit" namespace.
export default {
  title: "Jejak audit",
  subtitle: "Semak dan eksport peristiwa keselamatan dan perniagaan yang telah disunting dan disimpan pada komputer ini.",
};
