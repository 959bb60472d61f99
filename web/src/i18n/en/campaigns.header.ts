// Texts of the "campaigns.header" namespace.
export default {
  title: "Header",
  help: "Match the approved template header exactly.",
  type: "Header type",
  none: "No header",
  text: "Text",
  image: "Image",
  video: "Video",
  document: "Document",
  location: "Location",
  textPlaceholder: "Order update for {{1}}",
  variableValue: "Header variable value",
  latitude: "Latitude",
  longitude: "Longitude",
  locationName: "Location name",
  locationAddress: "Location address",
};
