// Texts of the "campaigns.richText" namespace.
export default {
  bold: "Tebal",
  italic: "Condong",
  strike: "Garis lorek",
  monospace: "Jarak tetap",
};
