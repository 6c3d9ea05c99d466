#pragma once
// Client numbers of the main frame; 1 to 5 are the making features of the
// editing workspace.

enum FeatureType : int {
  FeatureNone = 0,
  FeaturePhotoMv = 1,
  FeatureEmbellish = 2,
  FeatureCut = 3,
  FeatureJoin = 4,
  FeatureCutJoin = 5,
  FeatureUpload = 6,
  FeatureWorks = 7,
  FeatureMaterial = 8,
  FeatureNoMaterial = 10,  // no feature holds material
};
